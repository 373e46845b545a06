import type { DevState, DevStatePatch, HostPreset } from "../bridge/records";
import { Button, LoadingRegion, Notice, Page, Panel, Skeleton, Stack } from "../components";
import { KeyValueList, SelectField, SwitchRow } from "../controls";
import { archKey, osKey, useI18n } from "../i18n";
import { useLauncher } from "../store";

export const LATENCY_CHOICES: readonly { ms: number; label: string }[] = Object.freeze([
  { ms: 0, label: "launcher.demo.latency_none" },
  { ms: 300, label: "launcher.demo.latency_short" },
  { ms: 1500, label: "launcher.demo.latency_long" },
]);
export const HOST_PRESETS: readonly HostPreset[] = Object.freeze([
  "detected",
  "windows_x64",
  "windows_arm64",
  "macos_arm64",
  "macos_x64",
]);

/** The option a latency shows as: itself when offered, else none. */
export function latencyChoice(ms: number): number {
  return LATENCY_CHOICES.some((choice) => choice.ms === ms) ? ms : 0;
}

type DevSwitch = "offline" | "server_error" | "session_expired" | "empty_account" | "large_catalog" | "fail_next_download" | "fail_next_verification";

function SourcePanel() {
  const { t } = useI18n();
  const { catalog, refreshCatalog } = useLauncher();
  if (catalog === null) return null;
  return (
    <Panel title={t("launcher.demo.source")}>
      <Stack>
        <KeyValueList
          items={[
            {
              key: "api",
              label: t("launcher.demo.source_api"),
              value: catalog.api_base ?? t("launcher.demo.source_embedded"),
            },
            { key: "environment", label: t("launcher.demo.source_environment"), value: catalog.environment ?? "—" },
            {
              key: "revision",
              label: t("launcher.demo.source_revision"),
              value: catalog.revision === null ? "—" : String(catalog.revision),
            },
            { key: "dropped", label: t("launcher.demo.source_dropped"), value: String(catalog.dropped_items) },
          ]}
        />
        <div>
          <Button icon="refresh" busy={catalog.refreshing} onClick={() => void refreshCatalog()}>
            {t("launcher.demo.source_refresh")}
          </Button>
        </div>
      </Stack>
    </Panel>
  );
}

/** The development switches; only a development build routes here. */
export function DemoScreen() {
  const { t, dateTime } = useI18n();
  const { dev, session, updateDev, signIn, signOut } = useLauncher();

  if (dev === null) {
    return (
      <Page title={t("launcher.demo.title")}>
        <LoadingRegion>
          <Skeleton lines={6} />
        </LoadingRegion>
      </Page>
    );
  }

  const send = (patch: DevStatePatch) => void updateDev(patch);
  const toggle = (field: DevSwitch, label: string, extra: { disabled?: boolean } = {}) => (
    <SwitchRow
      label={t(`launcher.demo.${label}`)}
      hint={t(`launcher.demo.${label}_hint`)}
      checked={dev[field]}
      disabled={extra.disabled}
      onChange={(checked) => send({ [field]: checked })}
    />
  );

  const words = hostWords(dev, t);
  const hostLabel = (preset: HostPreset) => {
    if (preset !== "detected") return t(`launcher.demo.host_${preset}`);
    return dev.host.preset === "detected"
      ? t("launcher.demo.host_detected", words)
      : t("launcher.demo.host_detected_plain", words);
  };
  const signedIn = session?.state === "signed_in";

  return (
    <Page title={t("launcher.demo.title")} description={t("launcher.demo.description")} width="form">
      <Stack gap="xl">
        <Notice tone="info">{t("launcher.demo.clock", { date: dateTime(dev.demo_clock) })}</Notice>
        <SourcePanel />
        <Panel title={t("launcher.demo.network")}>
          {toggle("offline", "offline")}
          {toggle("server_error", "server_error")}
          <SelectField
            label={t("launcher.demo.latency")}
            value={String(latencyChoice(dev.latency_ms))}
            options={LATENCY_CHOICES.map((choice) => ({ value: String(choice.ms), label: t(choice.label) }))}
            onChange={(value) => send({ latency_ms: Number(value) })}
          />
        </Panel>
        <Panel title={t("launcher.demo.account")}>
          <SwitchRow
            label={t("launcher.demo.signed_in")}
            hint={t("launcher.demo.signed_in_hint")}
            checked={signedIn}
            onChange={(checked) => void (checked ? signIn() : signOut())}
          />
          {/* Disabled while signed out, unless already on, so that it can always be turned off. */}
          {toggle("session_expired", "session_expired", { disabled: !signedIn && !dev.session_expired })}
          {toggle("empty_account", "empty_account")}
        </Panel>
        <Panel title={t("launcher.demo.computer")}>
          <SelectField
            label={t("launcher.demo.host")}
            hint={t("launcher.demo.host_effective", words)}
            value={dev.host.preset}
            options={HOST_PRESETS.map((preset) => ({ value: preset, label: hostLabel(preset) }))}
            onChange={(value) => send({ host: value as HostPreset })}
          />
        </Panel>
        <Panel title={t("launcher.demo.catalog")}>
          {toggle("large_catalog", "large_catalog")}
          {toggle("fail_next_download", "fail_download")}
          {toggle("fail_next_verification", "fail_verification")}
        </Panel>
      </Stack>
    </Page>
  );
}

function hostWords(dev: DevState, t: (key: string) => string) {
  return { os: t(osKey(dev.host.os)), arch: t(archKey(dev.host.arch)), version: dev.host.os_version };
}
