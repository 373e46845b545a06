// The records the native side sends and accepts, as their JSON looks on the
// wire: snake_case keys, optional answer fields present as null.

import type { RichTextDoc } from "../controls/RichText";

export type { RichTextDoc };

// Errors

export type IpcErrorCode =
  | "offline"
  | "server_unavailable"
  | "not_found"
  | "invalid_input"
  | "not_signed_in"
  | "not_entitled"
  | "not_compatible"
  | "conflict"
  | "confirmation_required"
  | "not_allowed"
  | "unknown_command"
  | "internal";

export interface FieldIssue {
  code: string;
  pointer: string;
  offset: number | null;
}

/** The error of every command. `code` stays a plain text: a newer native side may send codes this build does not know. */
export interface IpcError {
  code: IpcErrorCode | (string & {});
  retryable: boolean;
  issues: FieldIssue[];
}

// Catalog enumerations

export type ProductKind = "plugin" | "standalone" | "bundle";
export type Category =
  | "dynamics"
  | "eq"
  | "reverb"
  | "delay"
  | "modulation"
  | "pitch"
  | "mastering"
  | "instrument"
  | "sampler"
  | "utility"
  | "restoration";
export type Format = "vst3" | "au" | "clap" | "standalone";
export type Os = "windows" | "macos";
export type Arch = "x64" | "arm64" | "universal";
export type Channel = "stable" | "beta";
export type ChannelPreference = "stable" | "beta";
export type ContentBadge = "new" | "beta" | "free" | "archived";
export type AnnouncementKind = "news" | "new_product" | "update" | "maintenance";
export type Entitlement =
  | "signed_out"
  | "not_owned"
  | "active"
  | "revoked"
  | "pending_verification"
  | "account_unavailable";
export type LicenseSource = "purchase" | "redeem" | "free_claim" | "bundle" | "test_device";

// Product actions

export type LibraryState =
  | "ownership_unknown"
  | "not_owned"
  | "owned"
  | "installed"
  | "updatable"
  | "not_compatible"
  | "revoked"
  | "pending_verification"
  | "unavailable";

export type PrimaryAction =
  | "buy_on_site"
  | "sign_in"
  | "claim_free"
  | "install"
  | "update"
  | "open"
  | "view_included"
  | "pause"
  | "resume"
  | "retry"
  | "queued"
  | "verifying"
  | "installing"
  | "installed"
  | "not_compatible"
  | "license_revoked"
  | "pending_verification"
  | "unavailable"
  | "account_unavailable";

export type SecondaryAction = "view_on_site" | "sign_in" | "open" | "uninstall" | "cancel_download";

/** Anything a product's buttons can hand to the store's `runCommand`. */
export type ProductAction = PrimaryAction | SecondaryAction;

export interface Cta {
  action: PrimaryAction;
  enabled: boolean;
}

export type ReasonCode =
  | "signed_out"
  | "account_unavailable"
  | "not_owned"
  | "not_claimed"
  | "no_site_page"
  | "not_listed"
  | "archived"
  | "revoked"
  | "pending_verification"
  | "offline"
  | "no_releases"
  | "beta_only"
  | "no_build_for_os"
  | "architecture_not_supported"
  | "os_too_old"
  | "ambiguous_artifacts"
  | "ready_to_install"
  | "update_available"
  | "up_to_date"
  | "installed_is_newer"
  | "bundle_includes_products"
  | "queued"
  | "download_in_progress"
  | "download_paused"
  | "download_failed"
  | "verifying"
  | "installing";

/** Three reasons carry the detail their text needs. */
export type Reason =
  | { code: "no_build_for_os"; os: Os }
  | { code: "architecture_not_supported"; arch: Arch }
  | { code: "os_too_old"; required: string }
  | { code: Exclude<ReasonCode, "no_build_for_os" | "architecture_not_supported" | "os_too_old"> };

export interface ProductActions {
  state: LibraryState;
  primary: Cta;
  secondary: SecondaryAction[];
  reason: Reason;
  installed_version: string | null;
  available_version: string | null;
}

// Products

export interface MediaRef {
  reference: string;
  alt: string;
  url: string | null;
}

export type DataOrigin = "live" | "cache" | "embedded";

export interface DataSource {
  synthetic: boolean;
  offline: boolean;
  fetched_at: string;
  origin: DataOrigin;
}

export interface ProductCard {
  product_id: string;
  title: string;
  kind: ProductKind;
  category: Category;
  summary: string;
  formats: Format[];
  platforms: Os[];
  icon: MediaRef;
  badges: ContentBadge[];
  actions: ProductActions;
  listed_at: string | null;
  site_url: string | null;
}

export interface PlatformSupport {
  os: Os;
  arch: Arch;
  min_os: string | null;
  version: string;
  channel: Channel;
  this_machine: boolean;
}

export interface ChangelogEntry {
  version: string;
  channel: Channel;
  published_at: string;
  notes: RichTextDoc | null;
}

export interface BundleItem {
  product_id: string;
  title: string;
}

export interface ProductDetail {
  card: ProductCard;
  description: RichTextDoc;
  gallery: MediaRef[];
  requirements: string[];
  tags: string[];
  compatibility: PlatformSupport[];
  changelog: ChangelogEntry[];
  bundle_items: BundleItem[];
  included_in: BundleItem[];
  source: DataSource;
}

// Announcements and pages

export type AnnouncementLink = { kind: "product"; product_id: string } | { kind: "external"; url: string };

export interface AnnouncementView {
  announcement_id: string;
  kind: AnnouncementKind;
  title: string;
  body: RichTextDoc;
  product_id: string | null;
  link: AnnouncementLink | null;
  image: MediaRef | null;
  featured: boolean;
  starts_at: string;
  ends_at: string | null;
}

export interface HomeFeed {
  hero: AnnouncementView[];
  news: ProductCard[];
  new_plugins: ProductCard[];
  updates: ProductCard[];
  your_products: ProductCard[];
  announcements: AnnouncementView[];
  source: DataSource;
}

export type CatalogSort = "newest" | "title";
export type LicenseFilter = "owned" | "not_owned" | "free";

export interface CatalogQuery {
  text: string;
  kinds: ProductKind[];
  os: Os[];
  formats: Format[];
  categories: Category[];
  license: LicenseFilter[];
  sort: CatalogSort;
}

export interface CatalogPage {
  items: ProductCard[];
  total: number;
  source: DataSource;
}

// Session and library

export type Session =
  | { state: "signed_out"; simulated: boolean }
  | { state: "signed_in"; display_name: string; simulated: boolean }
  | { state: "expired"; display_name: string }
  | { state: "unavailable" };

export interface LibraryItem {
  card: ProductCard;
  entitlement: Entitlement;
  license_source: LicenseSource | null;
}

export interface Library {
  session: Session;
  items: LibraryItem[];
  source: DataSource;
}

// Downloads

export type DownloadKind = "install" | "update";
export type DownloadState =
  | "queued"
  | "downloading"
  | "paused"
  | "verifying"
  | "installing"
  | "completed"
  | "failed"
  | "cancelled";
export type DownloadError =
  | "network"
  | "verification_failed"
  | "not_authorized"
  | "install_declined"
  | "install_failed";

export interface DownloadTask {
  task_id: string;
  product_id: string;
  title: string;
  version: string;
  kind: DownloadKind;
  state: DownloadState;
  bytes_done: number;
  bytes_total: number;
  speed_bytes_per_second: number;
  eta_seconds: number | null;
  error: DownloadError | null;
  simulated: boolean;
}

// Results of actions

export interface LaunchResult {
  product_id: string;
  simulated: boolean;
}

export interface ExternalLinkResult {
  url: string;
  opened: boolean;
  simulated: boolean;
}

// Settings

export type PluginFolder = "system" | "user";
export type UiLanguage = "it";
export type ReduceMotion = "system" | "on" | "off";

export interface Settings {
  channel: ChannelPreference;
  autostart: boolean;
  notifications: boolean;
  auto_download_updates: boolean;
  bandwidth_limit_kbps: number;
  download_dir: string;
  plugin_folder: PluginFolder;
  language: UiLanguage;
  reduce_motion: ReduceMotion;
}

/** Every setting but the download folder, each optional. */
export type SettingsPatch = Partial<Omit<Settings, "download_dir">>;

// Development state

export type HostPreset = "detected" | "windows_x64" | "windows_arm64" | "macos_arm64" | "macos_x64";

export interface HostDescription {
  preset: HostPreset;
  os: Os;
  arch: Arch;
  os_version: string;
}

export interface DevState {
  offline: boolean;
  server_error: boolean;
  latency_ms: number;
  host: HostDescription;
  large_catalog: boolean;
  empty_account: boolean;
  fail_next_download: boolean;
  fail_next_verification: boolean;
  session_expired: boolean;
  demo_clock: string;
}

/** Every switch but the demo clock, each optional; the host is chosen by its preset. */
export type DevStatePatch = Partial<Omit<DevState, "demo_clock" | "host">> & { host?: HostPreset };

// Catalog service and application

export type CatalogConnection = "online" | "offline" | "server_error" | "checking";
export type CatalogEnvironment = "local" | "staging" | "production";

export interface CatalogStatus {
  origin: DataOrigin | null;
  connection: CatalogConnection;
  fetched_at: string | null;
  checked_at: string | null;
  revision: number | null;
  environment: CatalogEnvironment | null;
  api_base: string | null;
  dropped_items: number;
  refreshing: boolean;
}

export type BuildChannel = "dev" | "release";

export interface AppInfo {
  product_name: string;
  version: string;
  identifier: string;
  build_channel: BuildChannel;
  synthetic_data: boolean;
}

// Arguments

export interface ProductArgs {
  product_id: string;
}

export interface TaskArgs {
  task_id: string;
}

export interface LinkArgs {
  url: string;
}
