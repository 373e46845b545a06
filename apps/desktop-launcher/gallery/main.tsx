// A page built only for the browser tests: every component of the kit in the
// launcher frame, in the palette and motion named by the query string
// (?palette=officina-light&motion=reduced&view=grid); view=screens shows the
// screens' styled elements (rotating=1 marks its hero as rotating).
import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import {
  AppShell,
  Badge,
  Button,
  CardGrid,
  Cluster,
  ConfirmDialog,
  EmptyState,
  ErrorBoundary,
  ErrorState,
  FilterBar,
  ICONS,
  Icon,
  IconButton,
  LoadingRegion,
  Notice,
  Page,
  Panel,
  Section,
  Skeleton,
  Stack,
  StatusLabel,
  ToastProvider,
  useToast,
  type IconName,
  type NavItem,
  type Tone,
} from "../src/components";
import {
  ChipGroup,
  DataTable,
  GlowCanvas,
  KeyValueList,
  MediaImage,
  PlaceholderArt,
  ProgressBar,
  RadioGroup,
  RichText,
  SearchField,
  SelectField,
  SwitchRow,
  Tabs,
  VirtualGrid,
  artMonogram,
  type RichTextDoc,
} from "../src/controls";
import { setMotionPreference, type MotionPreference } from "../src/design";
import { createCatalogTranslator, I18nProvider, LAUNCHER_MESSAGES, useI18n } from "../src/i18n";
import { Glass } from "../src/motion";
import "../src/styles/index.css";
import { ScreensToolbar, ScreensView } from "./screens";
import "./gallery.css";

const params = new URLSearchParams(location.search);
const palette = params.get("palette");
if (palette !== null && palette !== "ossidiana") document.documentElement.setAttribute("data-palette", palette);
const motion = params.get("motion");
if (motion !== null) setMotionPreference(motion as MotionPreference);
const view = params.get("view") ?? "kit";

const TONES: Tone[] = ["neutral", "accent", "info", "success", "warning", "danger"];
// A 2 by 2 PNG: a real image for the image and glow components, allowed by the policy as data:.
const SAMPLE_IMAGE =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR4nGP4z8DwnwEKGBgY/jMwAAA9XgT8YqGNsgAAAABJRU5ErkJggg==";

const RICH_DOC: RichTextDoc = {
  blocks: [
    {
      type: "paragraph",
      content: [
        { type: "text", text: "Testo <b>non interpretato</b> con " },
        { type: "strong", content: [{ type: "text", text: "grassetto" }] },
        { type: "text", text: ", " },
        { type: "emphasis", content: [{ type: "text", text: "corsivo" }] },
        { type: "line_break" },
        { type: "link", href: "https://dunverra.com/prodotti", content: [{ type: "text", text: "un link sicuro" }] },
        { type: "text", text: " e " },
        { type: "link", href: "http://example.invalid/", content: [{ type: "text", text: "un link non https" }] },
      ],
    },
    { type: "list", ordered: true, items: [[{ type: "text", text: "primo" }], [{ type: "text", text: "secondo" }]] },
    { type: "list", ordered: false, items: [[{ type: "text", text: "punto" }]] },
  ],
};

function Counter({ name, value }: { name: string; value: number | string }) {
  return <output data-counter={name}>{value}</output>;
}

function Broken(): never {
  throw new Error("gallery: a screen that fails to render");
}

function DialogDemo({ tone }: { tone: "default" | "danger" }) {
  const [open, setOpen] = useState(false);
  const [cancels, setCancels] = useState(0);
  const [confirms, setConfirms] = useState(0);
  return (
    <Cluster>
      <Button data-open-dialog={tone} onClick={() => setOpen(true)}>
        Apri ({tone})
      </Button>
      <Counter name={`dialog-${tone}-open`} value={String(open)} />
      <Counter name={`dialog-${tone}-cancels`} value={cancels} />
      <Counter name={`dialog-${tone}-confirms`} value={confirms} />
      <ConfirmDialog
        open={open}
        tone={tone}
        title={`Titolo ${tone}`}
        confirmLabel="Conferma"
        onCancel={() => {
          setCancels((n) => n + 1);
          setOpen(false);
        }}
        onConfirm={() => {
          setConfirms((n) => n + 1);
          setOpen(false);
        }}
      >
        <p>Corpo della finestra di conferma.</p>
      </ConfirmDialog>
    </Cluster>
  );
}

function ToastDemo() {
  const toast = useToast();
  return (
    <Cluster>
      {(["neutral", "info", "success", "warning", "danger"] as const).map((tone) => (
        <Button key={tone} data-toast={tone} onClick={() => toast.show({ tone, message: `Notifica ${tone}` })}>
          {tone}
        </Button>
      ))}
    </Cluster>
  );
}

function BoundaryDemo() {
  const [broken, setBroken] = useState(false);
  return (
    <Stack>
      <Button data-break="" onClick={() => setBroken(true)}>
        Rompi
      </Button>
      <ErrorBoundary>{broken ? <Broken /> : <p data-boundary-ok="">Contenuto integro</p>}</ErrorBoundary>
      <Button data-mend="" onClick={() => setBroken(false)}>
        Ripara
      </Button>
    </Stack>
  );
}

function ControlsDemo({ onOpenLink }: { onOpenLink: (url: string) => void }) {
  const [select, setSelect] = useState("5");
  const [switchOn, setSwitchOn] = useState(false);
  const [radio, setRadio] = useState("system");
  const [search, setSearch] = useState("");
  const [chips, setChips] = useState<string[]>(["b"]);
  const [tab, setTab] = useState("one");
  const [progress, setProgress] = useState(0.5);
  return (
    <Stack gap="lg">
      <FilterBar
        label="Filtri"
        search={<SearchField label="Cerca" value={search} onChange={setSearch} placeholder="Nome, categoria o tag" />}
        controls={
          <SelectField
            label="Limite"
            hint="Suggerimento"
            value={select}
            onChange={setSelect}
            options={[
              { value: "0", label: "Nessun limite" },
              { value: "5", label: "5 MB al secondo" },
            ]}
          />
        }
        filters={
          <ChipGroup
            legend="Lettere"
            values={chips}
            onChange={setChips}
            options={[
              { value: "a", label: "Alfa" },
              { value: "b", label: "Beta" },
              { value: "c", label: "Gamma" },
            ]}
          />
        }
      />
      <Counter name="chips" value={chips.join(",")} />
      <SwitchRow label="Interruttore" hint="Suggerimento" checked={switchOn} onChange={setSwitchOn} />
      <SwitchRow label="Disattivato" checked={false} onChange={() => undefined} disabled />
      <RadioGroup
        legend="Animazioni"
        name="motion"
        value={radio}
        onChange={setRadio}
        options={[
          { value: "system", label: "Come il sistema", hint: "Segue il sistema" },
          { value: "on", label: "Ridotte" },
        ]}
      />
      <KeyValueList
        items={[
          { key: "v", label: "Versione", value: "1.0.1" },
          { key: "id", label: "Identificativo", value: <span className="dnv-mono">com.dunverra.desktop</span> },
        ]}
      />
      <DataTable
        caption="Compatibilità"
        rowKey={(row) => row.os}
        columns={[
          { key: "os", header: "Sistema", render: (row) => row.os },
          { key: "arch", header: "Processore", render: (row) => row.arch },
        ]}
        rows={[
          { os: "macOS", arch: "Arm64" },
          { os: "Windows", arch: "x64" },
        ]}
      />
      <Tabs
        label="Schede"
        value={tab}
        onChange={setTab}
        tabs={[
          { id: "one", label: "Uno", panel: <p>Pannello uno</p> },
          { id: "two", label: "Due", panel: <p>Pannello due</p> },
          { id: "three", label: "Tre", panel: <p>Pannello tre</p> },
        ]}
      />
      <RichText doc={RICH_DOC} onOpenLink={onOpenLink} />
      <Stack gap="sm">
        <ProgressBar value={progress} label="Download" resetKey="task-1" live />
        <Cluster>
          <Button data-progress="0.4" onClick={() => setProgress(0.4)}>
            40%
          </Button>
          <Button data-progress="0.8" onClick={() => setProgress(0.8)}>
            80%
          </Button>
        </Cluster>
        <ProgressBar value={null} label="Installazione" />
      </Stack>
      <Cluster gap="md">
        <PlaceholderArt seed="abc" alt="Reverb Pro" mark={artMonogram("Reverb Pro")} />
        <MediaImage url={SAMPLE_IMAGE} seed="img" alt="Immagine" mark="IM" />
        <MediaImage url="/missing-image.png" seed="ab" alt="Mancante" mark="MI" />
        <GlowCanvas url={SAMPLE_IMAGE} seed="glow" className="dnv-gallery-glow" />
      </Cluster>
      <PlaceholderArt seed="banner" alt="Annuncio" mark="AN" variant="banner" />
    </Stack>
  );
}

function KitView() {
  const { t } = useI18n();
  const [links, setLinks] = useState<string[]>([]);
  return (
    <Page title="Galleria" description="Tutti i componenti del kit, per i test nel browser.">
      <Section title="Icone">
        <Cluster>
          {(Object.keys(ICONS) as IconName[]).map((name) => (
            <span key={name} data-icon={name}>
              <Icon name={name} label={name} />
            </span>
          ))}
          <Icon name="star" size="sm" />
          <Icon name="star" size="lg" />
          <Icon name="star" size="xl" />
        </Cluster>
      </Section>
      <Section title="Pulsanti" actions={<Button size="sm">Azione</Button>}>
        <Cluster>
          {(["primary", "secondary", "ghost", "danger"] as const).map((variant) => (
            <Button key={variant} variant={variant} icon="download" data-variant={variant}>
              {variant}
            </Button>
          ))}
          <Button size="sm">Piccolo</Button>
          <Button size="lg" variant="primary">
            Grande
          </Button>
          <Button busy icon="download" data-busy="">
            Occupato
          </Button>
          <Button disabled variant="primary">
            Disattivato
          </Button>
          <IconButton icon="refresh" label="Aggiorna" />
          <IconButton icon="close" label="Chiudi" size="sm" variant="secondary" />
        </Cluster>
      </Section>
      <Section title="Etichette">
        <Cluster>
          {TONES.map((tone) => (
            <Badge key={tone} tone={tone} icon="star">
              {tone}
            </Badge>
          ))}
          {TONES.map((tone) => (
            <StatusLabel key={tone} tone={tone} icon="check-circle" label={tone} />
          ))}
        </Cluster>
      </Section>
      <Section title="Avvisi">
        <Stack gap="sm">
          {TONES.map((tone) => (
            <Notice key={tone} tone={tone} title={`Titolo ${tone}`} action={<Button size="sm">Azione</Button>}>
              Testo dell'avviso {tone}.
            </Notice>
          ))}
        </Stack>
      </Section>
      <CardGrid feature>
        <EmptyState title="Vuoto" description="Nessun elemento." action={<Button>Vai</Button>} />
        <ErrorState message={t("error.offline")} onRetry={() => undefined} />
        <Panel title="Pannello" description="Descrizione" icon="settings">
          <Skeleton variant="text" lines={3} />
          <KeyValueList
            items={[
              {
                key: "folder",
                label: "Cartella",
                value: "/Users/cliente/Library/Application Support/com.dunverra.desktop/downloads/installer_temporanei_del_launcher",
              },
            ]}
          />
        </Panel>
      </CardGrid>
      <CardGrid wide>
        <LoadingRegion>
          <Skeleton variant="card" />
          <Skeleton variant="title" />
          <Skeleton variant="block" />
          <Skeleton />
        </LoadingRegion>
      </CardGrid>
      <Section title="Finestre, notifiche ed errori">
        <DialogDemo tone="default" />
        <DialogDemo tone="danger" />
        <ToastDemo />
        <BoundaryDemo />
      </Section>
      <Section title="Campioni di aspetto">
        <Cluster>
          {["ossidiana", "ossidiana-light", "officina", "officina-light", "proiezione", "proiezione-light"].map((name) => (
            <span key={name} className="dnv-gallery-sample" data-palette={name} data-sample={name}>
              {t("ui.appearance.sample")}
            </span>
          ))}
        </Cluster>
      </Section>
      <Section title="Vetro e inclinazione">
        <Cluster gap="lg">
          <Glass className="dnv-gallery-glass">
            <p>Vetro</p>
          </Glass>
          <div className="dnv-gallery-tilt" data-tilt="" data-gallery-tilt="">
            <span className="dnv-gallery-tilt__light" data-tilt-light="" />
            <span data-tilt-depth="14" data-tilt-rotate="10">
              Carta
            </span>
          </div>
          <div className="dnv-gallery-tilt" data-tilt="stage" data-gallery-stage="">
            <span className="dnv-gallery-tilt__light" data-tilt-light="" />
            <span data-tilt-depth="-28">Palco</span>
          </div>
        </Cluster>
      </Section>
      <Section title="Controlli">
        <ControlsDemo onOpenLink={(url) => setLinks((list) => [...list, url])} />
        <Counter name="links" value={links.join(" ")} />
      </Section>
    </Page>
  );
}

interface GridItem {
  id: string;
  title: string;
}

const GRID_ITEMS: GridItem[] = Array.from({ length: Number(params.get("items") ?? 1016) }, (_, index) => ({
  id: `p-${index}`,
  title: `Prodotto ${index + 1}`,
}));

function GridView() {
  return (
    <Page title="Griglia virtuale">
      <VirtualGrid
        items={GRID_ITEMS}
        getKey={(item) => item.id}
        label="Prodotti"
        overscan={1}
        renderItem={(item) => (
          <article className="dnv-gallery-card">
            <PlaceholderArt seed={item.id} alt={item.title} mark={artMonogram(item.title)} />
            <h3>{item.title}</h3>
          </article>
        )}
      />
    </Page>
  );
}

const NAV_IDS = ["home", "catalog", "library", "downloads", "settings"] as const;

function Gallery() {
  const [active, setActive] = useState<string>("home");
  const nav: NavItem[] = NAV_IDS.map((id, index) => ({
    id,
    label: `Voce ${index + 1}`,
    icon: (["home", "grid", "library", "download", "settings"] as const)[index],
    href: `#nav-${id}`,
    badge: id === "downloads" ? "3" : undefined,
  }));
  return (
    <AppShell
      theme="launcher"
      productName="DUNVERRA DESKTOP"
      navItems={nav}
      bottomItems={[{ id: "account", label: "Account", icon: "user", href: "#nav-account" }]}
      activeId={active}
      syntheticData={params.get("synthetic") === "1"}
      toolbar={
        view === "screens" ? (
          <ScreensToolbar />
        ) : (
          <Cluster>
            {NAV_IDS.map((id) => (
              <Button key={id} size="sm" data-activate={id} onClick={() => setActive(id)}>
                {id}
              </Button>
            ))}
          </Cluster>
        )
      }
      headerExtra={<Notice tone="warning" title="Intestazione">Striscia sotto la barra.</Notice>}
      footer={<span>Versione 1.0.1 · build release</span>}
    >
      {view === "grid" ? <GridView /> : view === "screens" ? <ScreensView rotating={params.get("rotating") === "1"} /> : <KitView />}
    </AppShell>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <I18nProvider translator={createCatalogTranslator(LAUNCHER_MESSAGES)}>
      <ToastProvider>
        <Gallery />
      </ToastProvider>
    </I18nProvider>
  </StrictMode>,
);
