// How each product action, library state and content badge is drawn. The
// backend decides what a product offers; these tables only give it a face.
import type { ButtonVariant } from "../components/Button";
import type { Tone } from "../components/Badge";
import type { IconName } from "../components/icons";
import type { ContentBadge, LibraryState, PrimaryAction, Reason, SecondaryAction } from "../bridge/records";
import { archKey, osKey, reasonKey } from "../i18n/keys";
import type { Translator } from "../i18n/format";

export interface PrimaryLook {
  icon: IconName;
  variant: ButtonVariant;
  /** A status action is shown as text: nothing to press. */
  button: boolean;
}

export const PRIMARY_LOOKS: Readonly<Record<PrimaryAction, PrimaryLook>> = Object.freeze({
  buy_on_site: { icon: "external-link", variant: "primary", button: true },
  sign_in: { icon: "sign-in", variant: "primary", button: true },
  claim_free: { icon: "gift", variant: "primary", button: true },
  install: { icon: "download", variant: "primary", button: true },
  update: { icon: "update-circle", variant: "primary", button: true },
  open: { icon: "play", variant: "primary", button: true },
  view_included: { icon: "bundle", variant: "secondary", button: true },
  pause: { icon: "pause", variant: "secondary", button: true },
  resume: { icon: "play", variant: "primary", button: true },
  retry: { icon: "refresh", variant: "primary", button: true },
  queued: { icon: "clock", variant: "secondary", button: false },
  verifying: { icon: "shield", variant: "secondary", button: false },
  installing: { icon: "download", variant: "secondary", button: false },
  installed: { icon: "check-circle", variant: "secondary", button: false },
  not_compatible: { icon: "ban", variant: "secondary", button: false },
  license_revoked: { icon: "lock", variant: "secondary", button: false },
  pending_verification: { icon: "clock", variant: "secondary", button: false },
  unavailable: { icon: "archive", variant: "secondary", button: false },
  account_unavailable: { icon: "user", variant: "secondary", button: false },
});

export const SECONDARY_ICONS: Readonly<Record<SecondaryAction, IconName>> = Object.freeze({
  view_on_site: "external-link",
  sign_in: "sign-in",
  open: "play",
  uninstall: "trash",
  cancel_download: "close",
});

export interface Look {
  icon: IconName;
  tone: Tone;
}

export const STATE_LOOKS: Readonly<Record<LibraryState, Look>> = Object.freeze({
  ownership_unknown: { icon: "user", tone: "neutral" },
  not_owned: { icon: "lock", tone: "neutral" },
  owned: { icon: "check", tone: "neutral" },
  installed: { icon: "check-circle", tone: "success" },
  updatable: { icon: "update-circle", tone: "accent" },
  not_compatible: { icon: "ban", tone: "warning" },
  revoked: { icon: "lock", tone: "danger" },
  pending_verification: { icon: "clock", tone: "info" },
  unavailable: { icon: "archive", tone: "neutral" },
});

export const BADGE_LOOKS: Readonly<Record<ContentBadge, Look>> = Object.freeze({
  new: { icon: "star", tone: "accent" },
  beta: { icon: "flask", tone: "info" },
  free: { icon: "gift", tone: "success" },
  archived: { icon: "archive", tone: "neutral" },
});

// A newer backend may send a value this build does not know: it is drawn
// plainly instead of breaking the card.
const UNKNOWN_PRIMARY: PrimaryLook = { icon: "info", variant: "secondary", button: false };
const UNKNOWN_LOOK: Look = { icon: "info", tone: "neutral" };

export const primaryLook = (action: string): PrimaryLook =>
  (PRIMARY_LOOKS as Record<string, PrimaryLook>)[action] ?? UNKNOWN_PRIMARY;
export const stateLook = (state: string): Look => (STATE_LOOKS as Record<string, Look>)[state] ?? UNKNOWN_LOOK;
export const badgeLook = (badge: string): Look => (BADGE_LOOKS as Record<string, Look>)[badge] ?? UNKNOWN_LOOK;
export const secondaryIcon = (action: string): IconName =>
  (SECONDARY_ICONS as Record<string, IconName>)[action] ?? "info";

/** A reason's text; three reasons name the OS, the processor or the OS version they are about. */
export function reasonText(translator: Translator, reason: Reason): string {
  switch (reason.code) {
    case "no_build_for_os":
      return translator.t(reasonKey(reason), { os: translator.t(osKey(reason.os)) });
    case "architecture_not_supported":
      return translator.t(reasonKey(reason), { arch: translator.t(archKey(reason.arch)) });
    case "os_too_old":
      return translator.t(reasonKey(reason), { required: reason.required });
    default:
      return translator.t(reasonKey(reason));
  }
}
