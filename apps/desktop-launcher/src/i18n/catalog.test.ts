import { describe, expect, it } from "vitest";
import { BASE_MESSAGES, createCatalogTranslator, LAUNCHER_MESSAGES } from "./catalog";
import { parseMessage, type MessagePart } from "./format";
import * as keys from "./keys";

// The catalogue's key list, family by family: groups of "prefix: item, item"
// separated by "; ", a key being the prefix, a point and the item.
const KEY_GROUPS = [
  "ui.banner: synthetic, offline; ui.brand: launcher, admin, placeholder; ui.nav: label; ui.action: retry, close, cancel, confirm; ui.state: loading, empty, error, load_error, unexpected; ui.image: placeholder, placeholder_alt; ui.app: version; ui: skip_to_content; ui.field: required; ui.search: clear; ui.dialog: type_to_confirm; ui.toast: region; ui.progress: indeterminate; ui.carousel: label, roledescription, slide_roledescription, slide, previous, next, pause, play, go_to; ui.environment: label, local, staging, production, production_hint, simulated; ui.file: drop_hint; ui.stepper: done, current, next; ui.list: count; ui.link: external; ui.appearance: option, sample",
  "product.kind: plugin, standalone, bundle; product.category: dynamics, eq, reverb, delay, modulation, pitch, mastering, instrument, sampler, utility, restoration; product.format: vst3, au, clap, standalone; product.os: windows, macos; product.arch: x64, arm64, universal; product.badge: new, beta, free, archived; product.state: ownership_unknown, not_owned, owned, installed, updatable, not_compatible, revoked, pending_verification, unavailable; product.action: buy_on_site, sign_in, claim_free, install, update, open, view_included, pause, resume, retry, queued, verifying, installing, installed, not_compatible, license_revoked, pending_verification, unavailable, account_unavailable; product.secondary: view_on_site, sign_in, open, uninstall, cancel_download; product.reason: signed_out, account_unavailable, not_owned, not_claimed, no_site_page, not_listed, archived, revoked, pending_verification, offline, no_releases, beta_only, no_build_for_os, architecture_not_supported, os_too_old, ambiguous_artifacts, ready_to_install, update_available, up_to_date, installed_is_newer, bundle_includes_products, queued, download_in_progress, download_paused, download_failed, verifying, installing; product.card: open, meta; product.details: description, requirements, compatibility, changelog, sections, gallery, formats, platforms, tags, official_page, included, included_in, no_requirements, no_changelog, no_builds, os, arch, min_os, any_os, version, this_machine, release, released, installed_version, available_version; product.gallery: previous, next, show, position; product.channel: stable, beta; product.cta: label; product.download: phases, phase_download, phase_verify, phase_install, phase_ready, phase_done, phase_current, phase_failed, phase_next, kind_install, kind_update, meta, open, state_queued, state_downloading, state_paused, state_verifying, state_installing, state_completed, state_failed, state_cancelled, simulated, progress, progress_verify, progress_install, stat_bytes, stat_speed, stat_eta, stat_connection, bytes, speed, speed_measuring, speed_none, eta_seconds, eta_minutes, eta_hours, eta_unknown, connection_receiving, connection_online, connection_checking, connection_offline, connection_server_error, queued, paused, verifying_title, verifying_body, verified, installing_title, installing_body, installing_title_macos, installing_body_macos, installing_note, completed_install, completed_update, completed_body, completed_body_macos, completed_simulated, cancelled, error_network, error_verification_failed, error_not_authorized, error_install_declined, error_install_failed, error_install_failed_macos, resume, pause, cancel, retry, retry_network, retry_not_authorized, retry_verification_failed, retry_install_declined, retry_install_failed, action_label",
  "error: offline, server_unavailable, not_found, invalid_input, not_signed_in, not_entitled, not_compatible, conflict, confirmation_required, not_allowed, unknown_command, internal",
  "issue: invalid_json, unsupported_schema_version, missing_field, unknown_field, unknown_install_method, unsafe_reference, unsafe_markup, disallowed_link, invalid_value, already_exists, unknown_reference, self_reference, status_requires_action, invalid_period, size_mismatch, upload_incomplete, extension_mismatch, format_not_allowed, duplicate_platform, qa_required, too_large, upload_in_use, sha256_mismatch, bundle_has_no_releases, product_archived, release_immutable, invalid_transition, release_incomplete, release_not_published, rollout_decrease, release_stopped, same_status, immutable, device_revoked, confirmation_required, image_too_large, unsupported_image, unknown_media",
  "announcement.kind: news, new_product, update, maintenance; announcement: open_product, open_link, published",
  "launcher.nav: home, catalog, library, downloads, settings, account, demo; launcher.offline: title, body, body_undated; launcher.server: title, body, body_undated; launcher.catalog_status: no_data, retry, checking, live, cache, embedded, none; launcher.home: title, news, news_empty, new_plugins, new_plugins_empty, updates, updates_empty, your_products, your_products_signed_out, your_products_unavailable, your_products_expired, your_products_empty, announcements, announcements_empty, to_catalog, to_library, sign_in; launcher.catalog: title, description, search, search_placeholder, filters, filter_kind, filter_os, filter_format, filter_category, filter_license, category_all, license_owned, license_not_owned, license_free, sort, sort_newest, sort_title, reset, results, results_label, empty_title, empty_body; launcher.toolbar: search, search_label, shortcut, env_local, env_staging; launcher.product: back; launcher.library: title, description, signed_out_title, signed_out_body, unavailable_title, unavailable_body, expired_title, group_updates, group_installed, group_ready, group_not_compatible, group_attention, group_other, empty_title, empty_body, to_catalog, search, search_placeholder, filters, filter_count, results, reset, no_match_title, no_match_body, source_purchase, source_redeem, source_free_claim, source_bundle, source_test_device; launcher.downloads: title, description, description_macos, simulated, empty_title, empty_body, active, finished; launcher.settings: title, description, appearance, appearance_hint, appearance_legend, default, style_ossidiana, style_ossidiana_hint, style_officina, style_officina_hint, style_proiezione, style_proiezione_hint, scheme_dark, scheme_light, accessibility, accessibility_hint, motion, motion_system, motion_system_hint, motion_system_hint_macos, motion_on, motion_on_hint, motion_off, downloads, downloads_hint, channel, channel_stable, channel_stable_hint, channel_beta, channel_beta_hint, beta_title, beta_body, beta_confirm, bandwidth, bandwidth_hint, bandwidth_none, bandwidth_1, bandwidth_5, bandwidth_10, backend, backend_hint, connection, connection_online, connection_checking, connection_offline, connection_server_error, environment, environment_local, environment_staging, environment_production, origin, origin_live, origin_cache, origin_embedded, origin_none, fetched_at, not_available, check_now, about, version, build, build_dev, build_release, identifier, account, account_unavailable, account_simulated, account_sites, download_dir, self_update, self_update_value, saved; launcher.account: title, description, sign_in_title, sign_in_body, sign_in_waiting, sign_in_simulated, sign_in, sign_in_again, simulated_badge, signed_in_badge, signed_in_body, signed_in_simulated, sign_out, sign_out_note, expired_badge, expired_body, unavailable_title, unavailable_badge, unavailable_body, unavailable_meanwhile, licences, licences_body, licences_simulated, licences_unavailable, licences_empty, fact_sign_in, fact_sign_in_browser, fact_password, fact_password_never, signed_in_toast, signed_in_toast_account, signed_out_toast; launcher.demo: title, description, source, source_api, source_embedded, source_environment, source_revision, source_dropped, source_refresh, network, offline, offline_hint, server_error, server_error_hint, latency, latency_none, latency_short, latency_long, account, signed_in, signed_in_hint, empty_account, empty_account_hint, session_expired, session_expired_hint, computer, host, host_detected, host_detected_plain, host_effective, host_windows_x64, host_windows_arm64, host_macos_arm64, host_macos_x64, catalog, large_catalog, large_catalog_hint, fail_download, fail_download_hint, fail_verification, fail_verification_hint, clock; launcher.toast: download_started, claimed, opened, link, uninstalled, download_done, installed, download_started_real, opened_real; launcher.confirm: uninstall_title, uninstall_body, uninstall",
];

function expandGroups(groups: readonly string[]): string[] {
  return groups.flatMap((family) =>
    family.split("; ").flatMap((group) => {
      const [prefix, items] = group.split(": ") as [string, string];
      return items.split(", ").map((item) => `${prefix}.${item}`);
    }),
  );
}

const EXPECTED_KEYS = expandGroups(KEY_GROUPS);
const ALL_MESSAGES: Record<string, string> = { ...BASE_MESSAGES, ...LAUNCHER_MESSAGES };
const translator = createCatalogTranslator(LAUNCHER_MESSAGES);

function plurals(parts: readonly MessagePart[]): Extract<MessagePart, { kind: "plural" }>[] {
  return parts.flatMap((part) =>
    part.kind === "plural" ? [part, ...[...part.branches.values()].flatMap(plurals)] : [],
  );
}

describe("catalogue", () => {
  it("has exactly the listed keys, split between the two tables by family", () => {
    expect(EXPECTED_KEYS).toHaveLength(559);
    expect(new Set(EXPECTED_KEYS).size).toBe(559);
    expect(Object.keys(ALL_MESSAGES).sort()).toEqual([...EXPECTED_KEYS].sort());
    expect(Object.keys(BASE_MESSAGES)).toHaveLength(299);
    expect(Object.keys(LAUNCHER_MESSAGES)).toHaveLength(260);
    expect(Object.keys(LAUNCHER_MESSAGES).every((key) => key.startsWith("launcher."))).toBe(true);
    expect(Object.keys(BASE_MESSAGES).some((key) => key.startsWith("launcher."))).toBe(false);
  });

  it("parses every text, and every plural has its =0, one and other branches", () => {
    for (const [key, text] of Object.entries(ALL_MESSAGES)) {
      let parts: MessagePart[] = [];
      expect(() => (parts = parseMessage(text)), key).not.toThrow();
      for (const plural of plurals(parts)) {
        expect([...plural.branches.keys()].sort(), key).toEqual(["=0", "one", "other"]);
      }
    }
  });

  it("follows the typography rules", () => {
    const texts = Object.values(ALL_MESSAGES);
    const count = (needle: string) => texts.filter((text) => text.includes(needle)).length;
    expect(count("\u2026")).toBe(3);
    expect(count("\u2014")).toBe(1);
    expect(count("DUNVERRA")).toBe(27);
    expect(count("...")).toBe(0);
    expect(count("\u2019")).toBe(0);
    for (const text of texts.filter((t) => t.includes("\u00b7"))) expect(text).toMatch(/ \u00b7 /);
  });

  it.each([
    [keys.kindKey, ["plugin", "standalone", "bundle"]],
    [keys.categoryKey, ["dynamics", "eq", "reverb", "delay", "modulation", "pitch", "mastering", "instrument", "sampler", "utility", "restoration"]],
    [keys.formatKey, ["vst3", "au", "clap", "standalone"]],
    [keys.osKey, ["windows", "macos"]],
    [keys.archKey, ["x64", "arm64", "universal"]],
    [keys.badgeKey, ["new", "beta", "free", "archived"]],
    [keys.stateKey, ["ownership_unknown", "not_owned", "owned", "installed", "updatable", "not_compatible", "revoked", "pending_verification", "unavailable"]],
    [keys.secondaryKey, ["view_on_site", "sign_in", "open", "uninstall", "cancel_download"]],
    [keys.channelKey, ["stable", "beta"]],
    [keys.errorKey, ["offline", "server_unavailable", "not_found", "invalid_input", "not_signed_in", "not_entitled", "not_compatible", "conflict", "confirmation_required", "not_allowed", "unknown_command", "internal"]],
    [keys.announcementKindKey, ["news", "new_product", "update", "maintenance"]],
  ] as const)("has a text for every value formed by %o", (build, values) => {
    for (const value of values) expect(translator.has(build(value)), build(value)).toBe(true);
    expect(translator.t(build("unknown_value"))).toBe(build("unknown_value"));
  });

  it("forms the action and reason keys", () => {
    expect(translator.t(keys.actionKey("claim_free"))).toBe("Ottieni gratis");
    expect(translator.t(keys.reasonKey({ code: "os_too_old" }), { required: "14.0" })).toBe(
      "Richiede la versione 14.0 o successiva del sistema operativo.",
    );
    expect(translator.t(keys.errorKey("teapot"))).toBe("error.teapot");
  });

  it.each([
    ["launcher.catalog.results", 0, "Nessun prodotto"],
    ["launcher.catalog.results", 1, "1 prodotto"],
    ["launcher.library.results", 1016, "1016 prodotti"],
    ["launcher.library.results", 0, "Nessun prodotto"],
    ["ui.list.count", 12000, "12.000 elementi"],
  ])("%s for %d reads %j", (key, count, expected) => {
    expect(translator.t(key, { count })).toBe(expected);
  });

  it("shows numeric parameters in the Italian number format", () => {
    expect(translator.t("launcher.downloads.active", { count: 12000 })).toBe("In corso (12.000)");
    expect(translator.t("ui.carousel.slide", { index: 2, count: 10500 })).toBe("2 di 10.500");
  });
});
