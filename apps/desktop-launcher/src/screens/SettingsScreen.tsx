import { useState } from "react";
import type { CatalogConnection, ChannelPreference, ReduceMotion, Session } from "../bridge/records";
import {
  Button,
  ConfirmDialog,
  LoadingRegion,
  Page,
  Panel,
  Skeleton,
  Stack,
  StatusLabel,
  type IconName,
  type Tone,
} from "../components";
import { KeyValueList, RadioGroup, SelectField } from "../controls";
import {
  APPEARANCE_STYLES,
  COLOR_SCHEMES,
  DEFAULT_APPEARANCE,
  paletteName,
  useAppearance,
  type Appearance,
  type AppearanceStyle,
  type ColorScheme,
} from "../design";
import { isMacPlatform } from "../downloads/phases";
import { useI18n } from "../i18n";
import { useLauncher } from "../store";

export const BANDWIDTH_CHOICES: readonly { kbps: number; label: string }[] = Object.freeze([
  { kbps: 0, label: "launcher.settings.bandwidth_none" },
  { kbps: 8000, label: "launcher.settings.bandwidth_1" },
  { kbps: 40000, label: "launcher.settings.bandwidth_5" },
  { kbps: 80000, label: "launcher.settings.bandwidth_10" },
]);

/** The option a stored limit shows as: itself when offered, else no limit. */
export function bandwidthChoice(kbps: number): number {
  return BANDWIDTH_CHOICES.some((choice) => choice.kbps === kbps) ? kbps : 0;
}

const CONNECTION_LOOK: Readonly<Record<CatalogConnection, { tone: Tone; icon: IconName }>> = Object.freeze({
  online: { tone: "success", icon: "check-circle" },
  checking: { tone: "neutral", icon: "offline" },
  offline: { tone: "warning", icon: "offline" },
  server_error: { tone: "danger", icon: "offline" },
});

/** Which account the launcher works with, as the about panel names it. */
export function accountFactKey(session: Session | null): string {
  if (session?.state === "unavailable") return "launcher.settings.account_unavailable";
  if (session?.state === "signed_in" && !session.simulated) return "launcher.settings.account_sites";
  return "launcher.settings.account_simulated";
}

export function AppearancePicker({
  legend,
  value,
  onChange,
  styles,
  schemes,
  defaultLabel,
}: {
  legend: string;
  value: Appearance;
  onChange: (appearance: Appearance) => void;
  styles: Readonly<Record<AppearanceStyle, { label: string; hint: string }>>;
  schemes: Readonly<Record<ColorScheme, string>>;
  defaultLabel: string;
}) {
  const { t } = useI18n();
  const options = COLOR_SCHEMES.flatMap((scheme) => APPEARANCE_STYLES.map((style) => ({ style, scheme })));
  return (
    <fieldset className="dnv-appearance">
      <legend className="dnv-appearance__legend">{legend}</legend>
      <div className="dnv-appearance__grid">
        {options.map((option) => {
          const id = `dnv-appearance-${option.style}-${option.scheme}`;
          const isDefault = option.style === DEFAULT_APPEARANCE.style && option.scheme === DEFAULT_APPEARANCE.scheme;
          return (
            <label key={id} className="dnv-appearance__option" htmlFor={id}>
              <input
                type="radio"
                className="dnv-appearance__input"
                id={id}
                name="dnv-appearance"
                checked={option.style === value.style && option.scheme === value.scheme}
                onChange={() => onChange(option)}
              />
              <span className="dnv-appearance__preview" data-palette={paletteName(option) ?? "ossidiana"} aria-hidden="true">
                <span className="dnv-appearance__surface">
                  <span className="dnv-appearance__type">{t("ui.appearance.sample")}</span>
                  <span className="dnv-appearance__line" />
                  <span className="dnv-appearance__line" />
                  <span className="dnv-appearance__accent" />
                </span>
              </span>
              <span className="dnv-appearance__name">
                {t("ui.appearance.option", { style: styles[option.style].label, scheme: schemes[option.scheme] })}
              </span>
              <span className="dnv-appearance__hint">
                {isDefault ? `${styles[option.style].hint} ${defaultLabel}` : styles[option.style].hint}
              </span>
            </label>
          );
        })}
      </div>
    </fieldset>
  );
}

export function BackendStatus() {
  const { t, dateTime } = useI18n();
  const { catalog, refreshCatalog } = useLauncher();
  if (catalog === null) return <Skeleton lines={3} />;
  const look = CONNECTION_LOOK[catalog.connection];
  const notAvailable = t("launcher.settings.not_available");
  return (
    <Stack>
      <KeyValueList
        items={[
          {
            key: "connection",
            label: t("launcher.settings.connection"),
            value: <StatusLabel tone={look.tone} icon={look.icon} label={t(`launcher.settings.connection_${catalog.connection}`)} />,
          },
          {
            key: "environment",
            label: t("launcher.settings.environment"),
            value: catalog.environment === null ? notAvailable : t(`launcher.settings.environment_${catalog.environment}`),
          },
          {
            key: "origin",
            label: t("launcher.settings.origin"),
            value: t(`launcher.settings.origin_${catalog.origin ?? "none"}`),
          },
          {
            key: "fetched_at",
            label: t("launcher.settings.fetched_at"),
            value: catalog.fetched_at === null ? notAvailable : dateTime(catalog.fetched_at),
          },
        ]}
      />
      <div>
        <Button icon="refresh" busy={catalog.refreshing} onClick={() => void refreshCatalog()}>
          {t("launcher.settings.check_now")}
        </Button>
      </div>
    </Stack>
  );
}

function AboutFacts() {
  const { t } = useI18n();
  const { info, settings, session } = useLauncher();
  if (info === null || settings === null) return <Skeleton lines={4} />;
  return (
    <KeyValueList
      items={[
        { key: "version", label: t("launcher.settings.version"), value: info.version },
        { key: "build", label: t("launcher.settings.build"), value: t(`launcher.settings.build_${info.build_channel}`) },
        { key: "identifier", label: t("launcher.settings.identifier"), value: info.identifier },
        { key: "account", label: t("launcher.settings.account"), value: t(accountFactKey(session)) },
        { key: "download_dir", label: t("launcher.settings.download_dir"), value: settings.download_dir },
        { key: "self_update", label: t("launcher.settings.self_update"), value: t("launcher.settings.self_update_value") },
      ]}
    />
  );
}

/**
 * The settings as the backend last accepted them: every control shows the
 * store's copy, so a refused change leaves the control where it was.
 */
export function SettingsScreen() {
  const { t } = useI18n();
  const { settings, updateSettings } = useLauncher();
  const [appearance, setAppearance] = useAppearance();
  const [confirmingBeta, setConfirmingBeta] = useState(false);

  if (settings === null) {
    return (
      <Page title={t("launcher.settings.title")}>
        <LoadingRegion>
          <Stack>
            <Skeleton variant="title" />
            <Skeleton lines={4} />
          </Stack>
        </LoadingRegion>
      </Page>
    );
  }

  const styles = Object.fromEntries(
    APPEARANCE_STYLES.map((style) => [
      style,
      { label: t(`launcher.settings.style_${style}`), hint: t(`launcher.settings.style_${style}_hint`) },
    ]),
  ) as Record<AppearanceStyle, { label: string; hint: string }>;
  const schemes = Object.fromEntries(
    COLOR_SCHEMES.map((scheme) => [scheme, t(`launcher.settings.scheme_${scheme}`)]),
  ) as Record<ColorScheme, string>;

  const motionOptions = [
    {
      value: "system",
      label: t("launcher.settings.motion_system"),
      hint: t(isMacPlatform() ? "launcher.settings.motion_system_hint_macos" : "launcher.settings.motion_system_hint"),
    },
    { value: "on", label: t("launcher.settings.motion_on"), hint: t("launcher.settings.motion_on_hint") },
    { value: "off", label: t("launcher.settings.motion_off") },
  ];
  const channelOptions = [
    { value: "stable", label: t("launcher.settings.channel_stable"), hint: t("launcher.settings.channel_stable_hint") },
    { value: "beta", label: t("launcher.settings.channel_beta"), hint: t("launcher.settings.channel_beta_hint") },
  ];

  const chooseChannel = (channel: string) => {
    if (channel === "beta") setConfirmingBeta(true);
    else void updateSettings({ channel: channel as ChannelPreference });
  };

  return (
    <Page title={t("launcher.settings.title")} description={t("launcher.settings.description")} width="form">
      <Stack gap="xl">
        <Panel icon="eye" title={t("launcher.settings.appearance")} description={t("launcher.settings.appearance_hint")}>
          <AppearancePicker
            legend={t("launcher.settings.appearance_legend")}
            value={appearance}
            onChange={setAppearance}
            styles={styles}
            schemes={schemes}
            defaultLabel={t("launcher.settings.default")}
          />
        </Panel>
        <Panel
          icon="settings"
          title={t("launcher.settings.accessibility")}
          description={t("launcher.settings.accessibility_hint")}
        >
          <RadioGroup
            legend={t("launcher.settings.motion")}
            name="motion"
            value={settings.reduce_motion}
            options={motionOptions}
            onChange={(value) => void updateSettings({ reduce_motion: value as ReduceMotion })}
          />
        </Panel>
        <Panel icon="download" title={t("launcher.settings.downloads")} description={t("launcher.settings.downloads_hint")}>
          <RadioGroup
            legend={t("launcher.settings.channel")}
            name="channel"
            value={settings.channel}
            options={channelOptions}
            onChange={chooseChannel}
          />
          <SelectField
            label={t("launcher.settings.bandwidth")}
            hint={t("launcher.settings.bandwidth_hint")}
            value={String(bandwidthChoice(settings.bandwidth_limit_kbps))}
            options={BANDWIDTH_CHOICES.map((choice) => ({ value: String(choice.kbps), label: t(choice.label) }))}
            onChange={(value) => void updateSettings({ bandwidth_limit_kbps: Number(value) })}
          />
        </Panel>
        <Panel icon="refresh" title={t("launcher.settings.backend")} description={t("launcher.settings.backend_hint")}>
          <BackendStatus />
        </Panel>
        <Panel icon="info" title={t("launcher.settings.about")}>
          <AboutFacts />
        </Panel>
      </Stack>
      <ConfirmDialog
        open={confirmingBeta}
        title={t("launcher.settings.beta_title")}
        confirmLabel={t("launcher.settings.beta_confirm")}
        onCancel={() => setConfirmingBeta(false)}
        onConfirm={() => {
          setConfirmingBeta(false);
          void updateSettings({ channel: "beta" });
        }}
      >
        <p>{t("launcher.settings.beta_body")}</p>
      </ConfirmDialog>
    </Page>
  );
}
