// The screens' styled elements as static markup, for the browser tests of
// their stylesheets (?view=screens). The screens' own components render the
// same classes and attributes.
import { useState } from "react";
import { Badge, Button, CardGrid, Icon, IconButton, Page, Section, Stack, StatusLabel, type IconName, type Tone } from "../src/components";
import { GlowCanvas, PlaceholderArt, ProgressBar, artMonogram } from "../src/controls";
import { Glass } from "../src/motion";

interface CardSample {
  id: string;
  title: string;
  state: string;
  status: [Tone, IconName, string];
  extra?: string;
  wide?: boolean;
  detailed?: boolean;
}

const CARDS: CardSample[] = [
  { id: "nuovo", title: "Riverbero Pro", state: "not_owned", status: ["neutral", "lock", "Non posseduto"], wide: true },
  { id: "aggiornabile", title: "Eco Nastro", state: "updatable", status: ["accent", "update-circle", "Aggiornamento"], extra: "1.2.0 → 1.3.0" },
  { id: "installato", title: "Compressore Ottico", state: "installed", status: ["success", "check-circle", "Installato"], extra: "1.0.4" },
];

function ProductCardSample({ card, onCta }: { card: CardSample; onCta: () => void }) {
  const classes = ["dnv-product-card", card.wide && "dnv-product-card--wide", card.detailed && "dnv-product-card--detailed"];
  return (
    <article className={classes.filter(Boolean).join(" ")} data-state={card.state} data-tilt="" data-card={card.id}>
      <GlowCanvas url={null} seed={card.id} className="dnv-product-card__glow" />
      <span className="dnv-product-card__light" data-tilt-light="" aria-hidden="true" />
      <div className="dnv-product-card__top">
        <PlaceholderArt seed={card.id} alt={card.title} mark={artMonogram(card.title)} />
        <div className="dnv-product-card__heading">
          <h3 className="dnv-product-card__title">
            <a className="dnv-product-card__link" href={`#/product/${card.id}`} aria-label={`Apri ${card.title}`}>
              {card.title}
            </a>
          </h3>
          <p className="dnv-product-card__meta">Plug-in · Riverbero</p>
        </div>
      </div>
      <p className="dnv-product-card__summary">Un effetto per la prova dei fogli di stile, con un riassunto di due righe al massimo.</p>
      {card.extra !== undefined && <p className="dnv-product-card__extra">{card.extra}</p>}
      <div className="dnv-product-card__badges">
        <StatusLabel tone={card.status[0]} icon={card.status[1]} label={card.status[2]} />
        <span className="dnv-product-card__tags">
          <Badge tone="accent" icon="star">
            Nuovo
          </Badge>
          <Badge tone="success" icon="gift">
            Gratis
          </Badge>
        </span>
      </div>
      <div className="dnv-product-card__cta">
        <div className="dnv-cta" role="group" aria-label={`Azioni per ${card.title}`}>
          <div className="dnv-cta__row">
            {card.state === "installed" ? (
              <span className="dnv-cta__status dnv-cta__status--sm">
                <Icon name="check-circle" size="sm" />
                Installato
              </span>
            ) : (
              <Button variant="primary" size="sm" icon="download" data-cta={card.id} onClick={onCta}>
                Installa
              </Button>
            )}
          </div>
          {card.detailed && <p className="dnv-cta__reason">Il motivo, per esteso, di quello che si può fare.</p>}
        </div>
      </div>
    </article>
  );
}

const SLIDES = ["Novità di stagione", "Manutenzione programmata"];

function HeroSample({ rotating }: { rotating: boolean }) {
  const [current, setCurrent] = useState(0);
  return (
    <section className="dnv-hero" data-rotating={String(rotating)} aria-roledescription="carosello" aria-label="In evidenza">
      <GlowCanvas url={null} seed={`slide-${current}`} className="dnv-hero__spill" />
      <div className="dnv-hero__controls">
        <IconButton variant="secondary" icon="chevron-left" label="Precedente" onClick={() => setCurrent((current + 1) % 2)} />
        <IconButton variant="secondary" icon="chevron-right" label="Successivo" onClick={() => setCurrent((current + 1) % 2)} />
      </div>
      <div id="gallery-hero-slides" className="dnv-hero__slides">
        {SLIDES.map((title, index) => (
          <div key={title} className="dnv-hero__slide" role="group" aria-label={`${index + 1} di 2`} hidden={index !== current}>
            <div className="dnv-hero__stage">
              <div className="dnv-hero__slab" data-tilt="hero">
                <PlaceholderArt seed={title} alt={title} mark={artMonogram(title)} variant="banner" />
                <span className="dnv-hero__gloss" aria-hidden="true" />
                <span className="dnv-hero__light" data-tilt-light="" aria-hidden="true" />
              </div>
            </div>
            <Glass className="dnv-hero__content">
              <Badge tone="info" icon="info">
                Notizia
              </Badge>
              <h2 className="dnv-hero__title">{title}</h2>
              <p className="dnv-hero__body">Il testo dell'annuncio in evidenza.</p>
            </Glass>
          </div>
        ))}
      </div>
      <div className="dnv-hero__dots">
        {SLIDES.map((title, index) => (
          <button
            key={title}
            type="button"
            className="dnv-hero__dot"
            aria-label={`Vai a ${index + 1}`}
            aria-current={index === current ? "true" : undefined}
            aria-controls="gallery-hero-slides"
            onClick={() => setCurrent(index)}
          />
        ))}
      </div>
    </section>
  );
}

function ProductPageSample() {
  return (
    <div className="dnv-product">
      <div className="dnv-product__hero" data-tilt="stage">
        <GlowCanvas url={null} seed="pagina" className="dnv-product__glow" depth={-28} />
        <div className="dnv-product__header">
          <div className="dnv-product__icon" data-tilt-depth="14" data-tilt-rotate="10">
            <PlaceholderArt seed="pagina" alt="Riverbero Pro" mark="RP" />
            <span className="dnv-product__gloss" aria-hidden="true" />
          </div>
          <div className="dnv-product__heading">
            <p className="dnv-product__meta">Plug-in · Riverbero</p>
            <h2 className="dnv-product__title">Riverbero Pro</h2>
            <p className="dnv-product__summary">Spazi veri, dalla stanza alla cattedrale.</p>
            <div className="dnv-product__badges">
              <StatusLabel tone="accent" icon="update-circle" label="Aggiornamento" />
            </div>
          </div>
        </div>
        <Glass className="dnv-product__actions">
          <div className="dnv-cta" role="group" aria-label="Azioni">
            <div className="dnv-cta__row">
              <Button variant="primary" icon="update-circle">
                Aggiorna
              </Button>
              <span className="dnv-cta__status">
                <Icon name="clock" size="sm" />
                In coda
              </span>
            </div>
            <p className="dnv-cta__reason">Il motivo dell'azione.</p>
          </div>
          <ul className="dnv-product__versions">
            <li>Installata: 1.2.0</li>
            <li>Disponibile: 1.3.0</li>
          </ul>
        </Glass>
        <span className="dnv-product__light" data-tilt-light="" aria-hidden="true" />
      </div>
      <section className="dnv-gallery" aria-label="Immagini">
        <div className="dnv-gallery__slab" data-tilt="hero">
          <div className="dnv-gallery__frame">
            <PlaceholderArt seed="pagina-0" alt="Schermata" mark="RP" variant="screenshot" />
          </div>
          <span className="dnv-gallery__gloss" aria-hidden="true" />
          <span className="dnv-gallery__light" data-tilt-light="" aria-hidden="true" />
        </div>
        <div className="dnv-gallery__bar">
          <ul className="dnv-gallery__thumbs">
            {[0, 1, 2].map((index) => (
              <li key={index}>
                <button type="button" className="dnv-gallery__thumb" aria-label={`Mostra ${index + 1} di 3`} aria-current={index === 0 ? "true" : undefined}>
                  <span className={`dnv-gallery__tint dnv-art--tint-${index + 1}`} />
                </button>
              </li>
            ))}
          </ul>
          <p className="dnv-gallery__position">1 di 3</p>
        </div>
      </section>
      <div className="dnv-product__facts">
        <ul>
          <li>macOS 11 o successivo</li>
        </ul>
        <dl className="dnv-product__dl">
          <dt>Formati</dt>
          <dd>VST3 · AU</dd>
        </dl>
      </div>
      <ol className="dnv-product__changelog">
        {["1.3.0", "1.2.0"].map((version) => (
          <li key={version}>
            <h3 className="dnv-product__release">Versione {version}</h3>
            <p>Note della versione.</p>
          </li>
        ))}
      </ol>
      <div className="dnv-product__related">
        <section>
          <h2 className="dnv-product__related-title">Incluso in</h2>
          <ul>
            <li>
              <a className="dnv-link" href="#/product/raccolta">
                Raccolta
              </a>
            </li>
          </ul>
        </section>
      </div>
    </div>
  );
}

type PhaseStatus = "done" | "current" | "failed" | "next";
const PHASES = ["Download", "Verifica", "Installazione", "Pronto"];

function Phases({ statuses }: { statuses: PhaseStatus[] }) {
  return (
    <ol className="dnv-download__phases" aria-label="Fasi">
      {PHASES.map((label, index) => {
        const status = statuses[index];
        return (
          <li key={label} className={`dnv-download__phase dnv-download__phase--${status}`} aria-current={status === "current" ? "step" : undefined}>
            <span className="dnv-download__marker">
              {status === "done" ? <Icon name="check" size="sm" /> : status === "failed" ? <Icon name="close" size="sm" /> : index + 1}
            </span>
            <span className="dnv-download__phase-label">{label}</span>
          </li>
        );
      })}
    </ol>
  );
}

interface DownloadSample {
  id: string;
  state: string;
  running?: boolean;
  celebrate?: boolean;
  phases: PhaseStatus[];
  body: "meter" | "activity" | "ready";
  fraction?: number;
}

const DOWNLOADS: DownloadSample[] = [
  { id: "downloading", state: "downloading", running: true, phases: ["current", "next", "next", "next"], body: "meter", fraction: 0.45 },
  { id: "paused", state: "paused", phases: ["current", "next", "next", "next"], body: "meter", fraction: 0.3 },
  { id: "verifying", state: "verifying", running: true, phases: ["done", "current", "next", "next"], body: "activity" },
  { id: "failed", state: "failed", phases: ["done", "failed", "next", "next"], body: "meter", fraction: 1 },
  { id: "completed", state: "completed", celebrate: true, phases: ["done", "done", "done", "done"], body: "ready" },
];

function DownloadBody({ sample }: { sample: DownloadSample }) {
  if (sample.body === "activity")
    return (
      <div className="dnv-download__activity">
        <span className="dnv-download__activity-icon">
          <Icon name="shield" />
        </span>
        <div className="dnv-download__activity-text">
          <h4 className="dnv-download__activity-title">Verifica del pacchetto</h4>
          <p className="dnv-download__note">Controllo dell'impronta.</p>
          <ProgressBar value={null} label="Verifica" />
          <p className="dnv-download__facts">12 MB di 12 MB</p>
        </div>
      </div>
    );
  if (sample.body === "ready")
    return (
      <div className="dnv-download__ready">
        <span className="dnv-download__seal">
          <Icon name="check" />
        </span>
        <div>
          <h4 className="dnv-download__ready-title">Installato 1.3.0</h4>
          <p className="dnv-download__note">Il plug-in è pronto.</p>
        </div>
      </div>
    );
  const fraction = sample.fraction ?? 0;
  return (
    <>
      <div className="dnv-download__meter">
        <p className="dnv-download__percent" aria-hidden="true">
          {Math.round(fraction * 100)}%
        </p>
        <ProgressBar value={fraction} label="Avanzamento" resetKey={sample.id} live={sample.state === "downloading"} />
      </div>
      <dl className="dnv-download__stats">
        <div>
          <dt>Velocità</dt>
          <dd>2 MB/s</dd>
        </div>
        <div>
          <dt>Connessione</dt>
          <dd>
            <span className={`dnv-download__link-state dnv-download__link-state--${sample.running ? "receiving" : "offline"}`}>
              {sample.running ? "In ricezione" : "Non in linea"}
            </span>
          </dd>
        </div>
      </dl>
    </>
  );
}

function DownloadCardSample({ sample }: { sample: DownloadSample }) {
  return (
    <li>
      <article
        className={`dnv-download${sample.celebrate ? " dnv-download--celebrate" : ""}`}
        data-state={sample.state}
        data-running={sample.running ? "" : undefined}
        data-tilt="hero"
        data-download={sample.id}
      >
        <GlowCanvas url={null} seed={sample.id} className="dnv-download__glow" />
        <span className="dnv-download__light" data-tilt-light="" aria-hidden="true" />
        <div className="dnv-download__head">
          <PlaceholderArt seed={sample.id} alt="" mark="EN" />
          <div className="dnv-download__heading">
            <h3 className="dnv-download__title">
              <a className="dnv-download__link" href="#/product/eco-nastro">
                Eco Nastro
              </a>
            </h3>
            <p className="dnv-download__meta">Aggiornamento · 1.3.0</p>
          </div>
          <div className="dnv-download__badges">
            <StatusLabel tone="neutral" icon="clock" label={sample.state} />
          </div>
        </div>
        <Phases statuses={sample.phases} />
        <div className="dnv-download__body">
          <DownloadBody sample={sample} />
        </div>
        <div className="dnv-download__actions">
          {sample.state === "failed" && (
            <Button variant="primary" size="sm" icon="refresh">
              Riprova
            </Button>
          )}
        </div>
      </article>
    </li>
  );
}

// Dark styles on the first row, light ones on the second.
const APPEARANCES = ["", "-light"].flatMap((scheme) => ["ossidiana", "officina", "proiezione"].map((style) => `${style}${scheme}`));

function AppearanceSample() {
  const [chosen, setChosen] = useState("ossidiana");
  return (
    <fieldset className="dnv-appearance">
      <legend className="dnv-appearance__legend">Aspetto</legend>
      <div className="dnv-appearance__grid">
        {APPEARANCES.map((palette) => (
          <label key={palette} className="dnv-appearance__option" data-option={palette}>
            <input
              type="radio"
              className="dnv-appearance__input"
              name="dnv-appearance"
              id={`dnv-appearance-${palette}`}
              checked={chosen === palette}
              onChange={() => setChosen(palette)}
            />
            <span className="dnv-appearance__preview" data-palette={palette}>
              <span className="dnv-appearance__surface">
                <span className="dnv-appearance__type">Aa</span>
                <span className="dnv-appearance__line" />
                <span className="dnv-appearance__line" />
                <span className="dnv-appearance__accent" />
              </span>
            </span>
            <span className="dnv-appearance__name">{palette}</span>
            <span className="dnv-appearance__hint">Suggerimento</span>
          </label>
        ))}
      </div>
    </fieldset>
  );
}

export function ScreensToolbar() {
  return (
    <>
      <form className="dnv-quick-search" role="search" onSubmit={(event) => event.preventDefault()}>
        <Icon name="search" size="sm" />
        <input type="search" aria-label="Cerca nel catalogo" placeholder="Cerca nel catalogo" />
        <kbd className="dnv-kbd">Ctrl K</kbd>
      </form>
      <span className="dnv-toolbar__spacer" />
      <span className="dnv-env-tag">Staging</span>
    </>
  );
}

export function ScreensView({ rotating }: { rotating: boolean }) {
  const [ctaPresses, setCtaPresses] = useState(0);
  return (
    <Page title="Schermate">
      <HeroSample rotating={rotating} />
      <Section title="Prodotti">
        <CardGrid feature>
          {CARDS.map((card) => (
            <ProductCardSample key={card.id} card={card} onCta={() => setCtaPresses((n) => n + 1)} />
          ))}
        </CardGrid>
        <output data-counter="cta">{ctaPresses}</output>
        <CardGrid wide>
          <ProductCardSample
            card={{ id: "libreria", title: "Equalizzatore", state: "owned", status: ["neutral", "check", "Posseduto"], wide: true, detailed: true }}
            onCta={() => setCtaPresses((n) => n + 1)}
          />
        </CardGrid>
        <ul className="dnv-tiles">
          {CARDS.map((card, index) => (
            <li key={card.id}>
              <a className="dnv-tile" href={`#/product/${card.id}`}>
                <span className={`dnv-tile__thumb dnv-art--tint-${index + 1}`}>{artMonogram(card.title)}</span>
                <span className="dnv-tile__text">
                  <span className="dnv-tile__title">{card.title}</span>
                  <span className={`dnv-tile__state dnv-tile__state--${card.status[0]}`}>
                    <Icon name={card.status[1]} size="sm" />
                    {card.status[2]}
                  </span>
                </span>
                <Icon name="chevron-right" size="sm" />
              </a>
            </li>
          ))}
        </ul>
        <article className="dnv-announcement">
          <div className="dnv-announcement__meta">
            <Badge tone="warning" icon="settings">
              Manutenzione
            </Badge>
            <span className="dnv-muted">Pubblicato il 23 ottobre 2026</span>
          </div>
          <h3 className="dnv-announcement__title">Manutenzione programmata</h3>
          <p>Il servizio resterà fermo per un'ora.</p>
        </article>
      </Section>
      <ProductPageSample />
      <Section title="Download">
        <ol className="dnv-download-list">
          {DOWNLOADS.map((sample) => (
            <DownloadCardSample key={sample.id} sample={sample} />
          ))}
        </ol>
      </Section>
      <Stack gap="xl">
        <section className="dnv-profile" aria-label="Mario Rossi" data-profile="named">
          <div className="dnv-profile__main">
            <span className="dnv-profile__avatar" aria-hidden="true">
              MR
            </span>
            <div className="dnv-profile__body">
              <div className="dnv-profile__status">
                <StatusLabel tone="success" icon="check-circle" label="Connesso" />
              </div>
              <h2 className="dnv-profile__title">Mario Rossi</h2>
              <div className="dnv-profile__description">
                <p>Primo paragrafo.</p>
                <p>Secondo paragrafo.</p>
              </div>
              <div className="dnv-profile__actions">
                <Button icon="sign-out">Esci</Button>
              </div>
            </div>
          </div>
          <div className="dnv-profile__details">Licenze</div>
        </section>
        <section className="dnv-profile" aria-label="Accedi" data-profile="empty">
          <div className="dnv-profile__main">
            <span className="dnv-profile__avatar dnv-profile__avatar--empty" aria-hidden="true">
              <Icon name="user" size="lg" />
            </span>
            <div className="dnv-profile__body">
              <h2 className="dnv-profile__title">Accedi</h2>
            </div>
          </div>
        </section>
        <AppearanceSample />
      </Stack>
    </Page>
  );
}
