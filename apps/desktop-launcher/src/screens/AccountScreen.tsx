import { useState, type ReactNode } from "react";
import { launcherCommands } from "../bridge/commands";
import type { Session } from "../bridge/records";
import { Badge, Button, Cluster, Icon, Page, Panel, Skeleton, Stack, StatusLabel } from "../components";
import { KeyValueList } from "../controls";
import { useI18n } from "../i18n";
import { LibraryStateStatus } from "../product";
import { navigate, productHref } from "../router";
import { QueryView, useCommandQuery, useLauncher } from "../store";

/** Up to two initials: the first letter of each of the first two words. */
export function initialsOf(name: string): string {
  return name
    .split(/\s+/)
    .filter((word) => word !== "")
    .slice(0, 2)
    .map((word) => (Array.from(word)[0] ?? "").toUpperCase())
    .join("");
}

export function ProfileCard({
  name,
  title,
  status,
  description,
  actions,
  children,
}: {
  name: string | null;
  title: string;
  status?: ReactNode;
  description?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <section className="dnv-profile" aria-label={title}>
      <div className="dnv-profile__main">
        {name === null ? (
          <span className="dnv-profile__avatar dnv-profile__avatar--empty" aria-hidden="true">
            <Icon name="user" size="lg" />
          </span>
        ) : (
          <span className="dnv-profile__avatar" aria-hidden="true">
            {initialsOf(name)}
          </span>
        )}
        <div className="dnv-profile__body">
          {status !== undefined && <div className="dnv-profile__status">{status}</div>}
          <h2 className="dnv-profile__title">{title}</h2>
          {description !== undefined && <div className="dnv-profile__description">{description}</div>}
          {actions !== undefined && <div className="dnv-profile__actions">{actions}</div>}
        </div>
      </div>
      {children !== undefined && <div className="dnv-profile__details">{children}</div>}
    </section>
  );
}

/** The account page while its session is read; `QueryView` wraps it in the loading region. */
export function AccountSkeleton() {
  return (
    <Stack>
      <Skeleton variant="title" />
      <Skeleton lines={3} />
    </Stack>
  );
}

/** The licences of the account: the library's items that carry a licence source. */
export function AccountLicences({ simulated }: { simulated: boolean }) {
  const { t } = useI18n();
  const { version } = useLauncher();
  const library = useCommandQuery(() => launcherCommands.getLibrary(), [version]);
  return (
    <Panel
      icon="library"
      title={t("launcher.account.licences")}
      description={t(simulated ? "launcher.account.licences_simulated" : "launcher.account.licences_body")}
    >
      <QueryView query={library} skeleton={<Skeleton lines={3} />}>
        {(answer) => {
          const licensed = answer.items.filter((item) => item.license_source !== null);
          if (licensed.length === 0) return <p className="dnv-muted">{t("launcher.account.licences_empty")}</p>;
          return (
            <KeyValueList
              items={licensed.map((item) => ({
                key: item.card.product_id,
                label: (
                  <a className="dnv-link" href={productHref(item.card.product_id)}>
                    {item.card.title}
                  </a>
                ),
                value: (
                  <Cluster gap="sm">
                    <LibraryStateStatus state={item.card.actions.state} />
                    <span className="dnv-muted">{t(`launcher.library.source_${item.license_source}`)}</span>
                  </Cluster>
                ),
              }))}
            />
          );
        }}
      </QueryView>
    </Panel>
  );
}

/** One session state, with the sign-in flow: the browser opens, the panel waits, success leads to the library. */
export function AccountPanel({ session }: { session: Session }) {
  const { t } = useI18n();
  const { signIn, signOut } = useLauncher();
  const [signingIn, setSigningIn] = useState(false);

  const startSignIn = async () => {
    setSigningIn(true);
    const succeeded = await signIn();
    setSigningIn(false);
    if (succeeded) navigate({ name: "library" });
  };
  const waiting = signingIn && <p role="status">{t("launcher.account.sign_in_waiting")}</p>;
  const signOutButton = (variant: "ghost" | "secondary") => (
    <Button variant={variant} icon="sign-out" onClick={() => void signOut()}>
      {t("launcher.account.sign_out")}
    </Button>
  );

  switch (session.state) {
    case "unavailable":
      return (
        <Stack gap="xl">
          <ProfileCard
            name={null}
            title={t("launcher.account.unavailable_title")}
            status={<Badge tone="neutral">{t("launcher.account.unavailable_badge")}</Badge>}
            description={
              <>
                <p>{t("launcher.account.unavailable_body")}</p>
                <p>{t("launcher.account.unavailable_meanwhile")}</p>
              </>
            }
          />
          <Panel icon="library" title={t("launcher.account.licences")} description={t("launcher.account.licences_unavailable")}>
            <KeyValueList
              items={[
                {
                  key: "sign_in",
                  label: t("launcher.account.fact_sign_in"),
                  value: t("launcher.account.fact_sign_in_browser"),
                },
                {
                  key: "password",
                  label: t("launcher.account.fact_password"),
                  value: t("launcher.account.fact_password_never"),
                },
              ]}
            />
          </Panel>
        </Stack>
      );
    case "signed_out":
      return (
        <ProfileCard
          name={null}
          title={t("launcher.account.sign_in_title")}
          status={session.simulated ? <Badge tone="warning">{t("launcher.account.simulated_badge")}</Badge> : undefined}
          description={
            <>
              <p>{t("launcher.account.sign_in_body")}</p>
              {session.simulated ? <p>{t("launcher.account.sign_in_simulated")}</p> : waiting}
            </>
          }
          actions={
            <Button variant="primary" size="lg" icon="sign-in" busy={signingIn} onClick={() => void startSignIn()}>
              {t("launcher.account.sign_in")}
            </Button>
          }
        />
      );
    case "expired":
      return (
        <ProfileCard
          name={session.display_name}
          title={session.display_name}
          status={<StatusLabel tone="warning" icon="clock" label={t("launcher.account.expired_badge")} />}
          description={
            <>
              <p>{t("launcher.account.expired_body")}</p>
              {waiting}
            </>
          }
          actions={
            <>
              <Button variant="primary" icon="sign-in" busy={signingIn} onClick={() => void startSignIn()}>
                {t("launcher.account.sign_in_again")}
              </Button>
              {signOutButton("ghost")}
            </>
          }
        />
      );
    case "signed_in":
      return (
        <Stack gap="xl">
          <ProfileCard
            name={session.display_name}
            title={session.display_name}
            status={
              <>
                <StatusLabel tone="success" icon="check-circle" label={t("launcher.account.signed_in_badge")} />
                {session.simulated && <Badge tone="warning">{t("launcher.account.simulated_badge")}</Badge>}
              </>
            }
            description={
              <>
                <p>{t(session.simulated ? "launcher.account.signed_in_simulated" : "launcher.account.signed_in_body")}</p>
                <p>{t("launcher.account.sign_out_note")}</p>
              </>
            }
            actions={signOutButton("secondary")}
          />
          <AccountLicences simulated={session.simulated} />
        </Stack>
      );
  }
}

export function AccountScreen() {
  const { t } = useI18n();
  const { version } = useLauncher();
  const session = useCommandQuery(() => launcherCommands.getSession(), [version]);
  return (
    <Page title={t("launcher.account.title")} description={t("launcher.account.description")}>
      <QueryView query={session} skeleton={<AccountSkeleton />}>
        {(answer) => <AccountPanel session={answer} />}
      </QueryView>
    </Page>
  );
}
