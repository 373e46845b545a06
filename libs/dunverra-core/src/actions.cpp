/*
 * Works out, for one product on one machine, the library state, the main action and whether it is
 * enabled, the secondary actions and the reason shown. product_actions first asks compatibility
 * for a Decision (a bundle, an available version, or a reason nothing fits), then relates the
 * installed version to it. Table then picks a row from the product status, entitlement, download
 * activity and that relation. Finally it drops duplicate or repeating secondary actions and
 * disables actions that need the cloud service while offline. The to_json overloads write the
 * result with members in the order they are assigned.
 */
#include "dunverra/core/actions.hpp"

#include <algorithm>

#include "dunverra/core/select.hpp"

namespace dunverra_core::actions {
namespace {

using manifest::product::Access;
using manifest::product::ProductKind;
using manifest::product::ProductStatus;
using manifest::release::Channel;
using manifest::release::ReleaseManifest;

// How the installed version stands against the Decision.
enum class Installed {
  no,            // not installed, or a bundle
  same,          // the available version is the installed one
  older,         // an update exists
  newer,         // the installed version is above the available one
  no_available,  // installed, but nothing is available for this machine
};

using List = std::vector<SecondaryAction>;

// What a row of the decision table sets before clean-up.
struct Row {
  LibraryState state;
  PrimaryAction primary;
  Reason reason;
  List secondary;
};

// Turns each select error into its Reason; OsTooOld passes the required version's text as written,
// not its parsed numbers.
Reason reason_of(const select::SelectError& error) {
  struct Visitor {
    Reason operator()(const select::select_error::BetaOnly&) const {
      return Reason(ReasonCode::beta_only);
    }
    Reason operator()(const select::select_error::NoBuildForOs& e) const {
      return Reason::no_build_for_os(e.os);
    }
    Reason operator()(const select::select_error::NotSupported& e) const {
      return Reason::architecture_not_supported(e.arch);
    }
    Reason operator()(const select::select_error::OsTooOld& e) const {
      return Reason::os_too_old(e.required.text());
    }
    Reason operator()(const select::select_error::Ambiguous&) const {
      return Reason(ReasonCode::ambiguous_artifacts);
    }
  };
  return std::visit(Visitor{}, error);
}

// The release whose build is missing: the greatest version among `releases`
// (stable ones only unless beta is allowed), the first of equal versions.
const ReleaseManifest* candidate_release(const std::vector<const ReleaseManifest*>& releases,
                                         bool allow_beta) {
  // Null when the list is empty or every release is beta while beta is not allowed.
  const ReleaseManifest* best = nullptr;
  for (const ReleaseManifest* release : releases) {
    if (!allow_beta && release->channel == Channel::beta) continue;
    // The strict > keeps the earlier of two equal versions, so list order breaks ties.
    if (!best || release->version > best->version) best = release;
  }
  return best;
}

Decision unavailable(Reason reason) {
  return Decision{decision::Unavailable{std::move(reason)}};
}

Installed installed_relation(const ProductActionInputs& in, const Decision& decision) {
  // A bundle counts as not installed whatever `installed` holds, so it never gets open, uninstall
  // or an installed version.
  if (!in.installed || in.kind == ProductKind::bundle) return Installed::no;
  const auto* available = std::get_if<decision::Available>(&decision.outcome);
  // Anything but Available here means Unavailable, since bundles returned just above.
  if (!available) return Installed::no_available;
  // Example: available 2.0.0 against installed 1.5.0 orders greater, so the relation is older and
  // an update exists.
  const auto order = available->version <=> *in.installed;
  if (order == 0) return Installed::same;
  return order > 0 ? Installed::older : Installed::newer;
}

class Table {
 public:
  Table(const ProductActionInputs& in, const Decision& decision, Installed relation)
      : in_(in),
        decision_(decision),
        relation_(relation),
        installed_(relation != Installed::no),
        standalone_(in.kind == ProductKind::standalone) {}

  // The checks run in a fixed order: an unlisted status beats every entitlement, and entitlement
  // beats download activity and installed state.
  Row row() const {
    if (in_.status != ProductStatus::published && in_.status != ProductStatus::archived) {
      return {LibraryState::unavailable,
              PrimaryAction::unavailable,
              Reason(ReasonCode::not_listed),
              {}};
    }
    switch (in_.entitlement) {
      case Entitlement::revoked:
        // Uninstall is offered only when installed; a revoked licence never offers open.
        return {LibraryState::revoked, PrimaryAction::license_revoked, Reason(ReasonCode::revoked),
                with_site_link(installed_ ? List{SecondaryAction::uninstall} : List{})};
      case Entitlement::pending_verification:
        return {LibraryState::pending_verification, PrimaryAction::pending_verification,
                Reason(ReasonCode::pending_verification),
                with_site_link(standalone_ && installed_ ? List{SecondaryAction::open} : List{})};
      case Entitlement::active:
        // A bundle skips owned() entirely, so it never shows download, install or incompatibility
        // states.
        if (in_.kind == ProductKind::bundle) {
          return {LibraryState::owned, PrimaryAction::view_included,
                  Reason(ReasonCode::bundle_includes_products), with_site_link({})};
        }
        return owned();
      case Entitlement::signed_out:
      case Entitlement::not_owned:
      case Entitlement::account_unavailable:
        // These three fall through to not_owned(), which tells them apart by entitlement.
        break;
    }
    return not_owned();
  }

 private:
  // The list followed by view_on_site when the product has a site page.
  List with_site_link(List list) const {
    if (in_.site_page) list.push_back(SecondaryAction::view_on_site);
    return list;
  }

  // Open (for a standalone application) and uninstall, when installed.
  void add_installed_actions(List& list) const {
    if (installed_ && standalone_) list.push_back(SecondaryAction::open);
    if (installed_) list.push_back(SecondaryAction::uninstall);
  }

  std::optional<Reason> obstacle() const { return decision_.incompatibility(); }

  // Opening an installed standalone application, or just "installed".
  PrimaryAction open_or_installed() const {
    return standalone_ ? PrimaryAction::open : PrimaryAction::installed;
  }

  Row owned() const {
    LibraryState state = LibraryState::installed;
    // A machine without the product shows not_compatible when the Decision blocks it; an installed
    // one stays installed even when nothing fits any more.
    if (!installed_) state = obstacle() ? LibraryState::not_compatible : LibraryState::owned;
    // Updatable overrides the rest only for an installed older version, since relation_ is older
    // only when installed.
    if (relation_ == Installed::older) state = LibraryState::updatable;

    // While a download is active the cancel list replaces the open and uninstall actions;
    // verifying and installing offer no cancel at all.
    const List cancel = with_site_link({SecondaryAction::cancel_download});
    switch (in_.activity) {
      case DownloadActivity::queued:
        return {state, PrimaryAction::queued, Reason(ReasonCode::queued), cancel};
      case DownloadActivity::downloading:
        return {state, PrimaryAction::pause, Reason(ReasonCode::download_in_progress), cancel};
      case DownloadActivity::paused:
        return {state, PrimaryAction::resume, Reason(ReasonCode::download_paused), cancel};
      case DownloadActivity::verifying:
        return {state, PrimaryAction::verifying, Reason(ReasonCode::verifying), with_site_link({})};
      case DownloadActivity::installing:
        return {state, PrimaryAction::installing, Reason(ReasonCode::installing),
                with_site_link({})};
      case DownloadActivity::failed:
        return {state, PrimaryAction::retry, Reason(ReasonCode::download_failed), cancel};
      case DownloadActivity::none:
        break;
    }
    List idle;
    add_installed_actions(idle);
    idle = with_site_link(std::move(idle));
    switch (relation_) {
      case Installed::no:
        // Incompatibility is checked only here, for a product not installed; an installed one
        // keeps its open or installed action.
        if (auto reason = obstacle()) return {state, PrimaryAction::not_compatible, *reason, idle};
        return {state, PrimaryAction::install, Reason(ReasonCode::ready_to_install), idle};
      case Installed::same:
        return {state, open_or_installed(), Reason(ReasonCode::up_to_date), idle};
      case Installed::older:
        return {state, PrimaryAction::update, Reason(ReasonCode::update_available), idle};
      case Installed::newer:
        return {state, open_or_installed(), Reason(ReasonCode::installed_is_newer), idle};
      case Installed::no_available:
        break;
    }
    // Installed, with nothing available for this machine: the Decision says why.
    return {state, open_or_installed(), *obstacle(), idle};
  }

  Row not_owned() const {
    // Archived products stay visible here, unlike other unlisted statuses, which row() rejects
    // first.
    const bool archived = in_.status == ProductStatus::archived;
    const Entitlement entitlement = in_.entitlement;

    // State priority: installed, then incompatible, then archived, then not_owned versus
    // ownership_unknown (signed out or account unavailable).
    LibraryState state;
    if (installed_) {
      state = relation_ == Installed::older ? LibraryState::updatable : LibraryState::installed;
    } else if (obstacle()) {
      state = LibraryState::not_compatible;
    } else if (archived) {
      state = LibraryState::unavailable;
    } else {
      state = entitlement == Entitlement::not_owned ? LibraryState::not_owned
                                                    : LibraryState::ownership_unknown;
    }

    List list;
    // Sign-in is listed first; clean_up drops it again when the primary action is sign_in too.
    if (entitlement == Entitlement::signed_out) list.push_back(SecondaryAction::sign_in);
    add_installed_actions(list);

    auto [primary, reason] = not_owned_primary(archived);
    return {state, primary, std::move(reason), with_site_link(std::move(list))};
  }

  std::pair<PrimaryAction, Reason> not_owned_primary(bool archived) const {
    const Entitlement entitlement = in_.entitlement;
    // Archived wins over incompatibility and account problems: nothing new can be obtained, so an
    // installed copy can only be opened.
    if (archived) {
      return {installed_ ? open_or_installed() : PrimaryAction::unavailable,
              Reason(ReasonCode::archived)};
    }
    if (!installed_) {
      // Incompatibility comes before account and price checks only when not installed, so an
      // installed copy can still be bought or claimed.
      if (auto reason = obstacle()) return {PrimaryAction::not_compatible, *reason};
    }
    if (entitlement == Entitlement::account_unavailable) {
      return {PrimaryAction::account_unavailable, Reason(ReasonCode::account_unavailable)};
    }
    if (in_.access == Access::free) {
      if (entitlement == Entitlement::signed_out) {
        return {PrimaryAction::sign_in, Reason(ReasonCode::signed_out)};
      }
      return {PrimaryAction::claim_free, Reason(ReasonCode::not_claimed)};
    }
    // Without a site page the action stays buy_on_site, but enabled() then turns it off and the
    // reason says why.
    if (!in_.site_page) return {PrimaryAction::buy_on_site, Reason(ReasonCode::no_site_page)};
    return {PrimaryAction::buy_on_site,
            Reason(entitlement == Entitlement::signed_out ? ReasonCode::signed_out
                                                          : ReasonCode::not_owned)};
  }

  // References to the caller's inputs and Decision: a Table must not outlive them, which
  // product_actions keeps by using it only as a temporary.
  const ProductActionInputs& in_;
  const Decision& decision_;
  Installed relation_;
  bool installed_;
  bool standalone_;
};

// A secondary action that repeats the primary one.
bool repeats(SecondaryAction action, PrimaryAction primary) {
  // Example: primary buy_on_site with view_on_site as secondary would offer the site page twice,
  // so the secondary one goes.
  return (action == SecondaryAction::view_on_site && primary == PrimaryAction::buy_on_site) ||
         (action == SecondaryAction::sign_in && primary == PrimaryAction::sign_in) ||
         (action == SecondaryAction::open && primary == PrimaryAction::open);
}

std::vector<SecondaryAction> clean_up(const std::vector<SecondaryAction>& list,
                                      PrimaryAction primary) {
  // Keeps the first occurrence of each action in its original order, and drops any that repeat the
  // primary one.
  std::vector<SecondaryAction> kept;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Example: [open, uninstall, open] with primary install gives [open, uninstall]; with primary
    // open it gives [uninstall].
    const bool seen = std::find(list.begin(), list.begin() + i, list[i]) != list.begin() + i;
    if (!seen && !repeats(list[i], primary)) kept.push_back(list[i]);
  }
  return kept;
}

bool enabled(PrimaryAction primary, const Decision& decision, bool site_page) {
  switch (primary) {
    case PrimaryAction::queued:
    case PrimaryAction::verifying:
    case PrimaryAction::installing:
    case PrimaryAction::installed:
    case PrimaryAction::not_compatible:
    case PrimaryAction::license_revoked:
    case PrimaryAction::pending_verification:
    case PrimaryAction::unavailable:
    case PrimaryAction::account_unavailable:
      return false;
    case PrimaryAction::resume:
    case PrimaryAction::retry:
      // Resume and retry need a version that can still be fetched; without an Available Decision
      // they stay disabled.
      return std::holds_alternative<decision::Available>(decision.outcome);
    case PrimaryAction::buy_on_site:
      // Enabled only with a site page to buy on.
      return site_page;
    case PrimaryAction::sign_in:
    case PrimaryAction::claim_free:
    case PrimaryAction::install:
    case PrimaryAction::update:
    case PrimaryAction::open:
    case PrimaryAction::view_included:
    case PrimaryAction::pause:
      return true;
  }
  // Reached only for a value outside the listed enumerators.
  return false;
}

// The actions that need the cloud service; open, view_included and pause do not.
bool needs_connection(PrimaryAction primary) {
  switch (primary) {
    case PrimaryAction::buy_on_site:
    case PrimaryAction::sign_in:
    case PrimaryAction::claim_free:
    case PrimaryAction::install:
    case PrimaryAction::update:
    case PrimaryAction::resume:
    case PrimaryAction::retry:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<Reason> Decision::incompatibility() const {
  if (const auto* unavailable = std::get_if<decision::Unavailable>(&outcome)) {
    return unavailable->reason;
  }
  return std::nullopt;
}

Decision compatibility(const ProductActionInputs& in) {
  // Bundles skip release selection altogether.
  if (in.kind == ProductKind::bundle) return Decision{decision::Bundle{}};
  if (const auto latest =
          select::select_latest(in.releases, in.product_id, in.host, in.allow_beta)) {
    return Decision{decision::Available{latest->release->version}};
  }

  // Nothing was selected; the rest only looks for the best reason to show.
  std::vector<const ReleaseManifest*> own;
  for (const ReleaseManifest& release : in.releases) {
    if (release.product_id == in.product_id) own.push_back(&release);
  }
  // No release of this product at all, whatever the machine.
  if (own.empty()) return unavailable(Reason(ReasonCode::no_releases));
  if (!in.allow_beta) {
    const bool all_beta = std::all_of(own.begin(), own.end(), [](const ReleaseManifest* r) {
      return r->channel == Channel::beta;
    });
    // Beta-only when every own release is beta, or when allowing beta would have found a build;
    // either way the beta setting alone stands in the way.
    if (all_beta || select::select_latest(in.releases, in.product_id, in.host, true)) {
      return unavailable(Reason(ReasonCode::beta_only));
    }
  }
  // Name what stands in the way of the newest candidate.
  const ReleaseManifest* candidate = candidate_release(own, in.allow_beta);
  const auto selected = select::select_artifact(*candidate, in.host, in.allow_beta);
  // If the candidate's artifact does select, the reason given is ambiguous_artifacts.
  if (selected) return unavailable(Reason(ReasonCode::ambiguous_artifacts));
  return unavailable(reason_of(selected.error()));
}

ProductActions product_actions(const ProductActionInputs& in) {
  const Decision decision = compatibility(in);
  const Installed relation = installed_relation(in, decision);
  Row row = Table(in, decision, relation).row();
  std::vector<SecondaryAction> secondary = clean_up(row.secondary, row.primary);

  bool is_enabled = enabled(row.primary, decision, in.site_page);
  // Offline turns every action that needs the service off, but replaces the reason only for one
  // that would otherwise be enabled; example: buy_on_site without a site page keeps no_site_page.
  if (in.offline && needs_connection(row.primary)) {
    if (is_enabled) row.reason = Reason(ReasonCode::offline);
    is_enabled = false;
  }

  std::optional<version::Version> installed_version;
  // The relation is no for bundles and uninstalled products, so their installed version is left
  // out.
  if (relation != Installed::no) installed_version = in.installed;
  std::optional<version::Version> available_version;
  if (const auto* available = std::get_if<decision::Available>(&decision.outcome)) {
    available_version = available->version;
  }
  return ProductActions{row.state,
                        Cta{row.primary, is_enabled},
                        std::move(secondary),
                        std::move(row.reason),
                        std::move(installed_version),
                        std::move(available_version)};
}

void to_json(nlohmann::ordered_json& json, const Reason& reason) {
  json = nlohmann::ordered_json::object();
  // The code always comes first, then at most one detail member chosen by the detail's
  // alternative; monostate adds none.
  json["code"] = reason.code();
  struct Detail {
    nlohmann::ordered_json& json;
    void operator()(std::monostate) const {}
    void operator()(target::Os os) const { json["os"] = os; }
    void operator()(target::HostArch arch) const { json["arch"] = arch; }
    void operator()(const std::string& required) const { json["required"] = required; }
  };
  std::visit(Detail{json}, reason.detail());
}

void to_json(nlohmann::ordered_json& json, const Cta& cta) {
  json = nlohmann::ordered_json::object();
  json["action"] = cta.action;
  json["enabled"] = cta.enabled;
}

void to_json(nlohmann::ordered_json& json, const ProductActions& actions) {
  const auto version_or_null = [](const std::optional<version::Version>& v) {
    // Missing versions are written as null, so both version members are always present.
    return v ? nlohmann::ordered_json(v->to_string()) : nlohmann::ordered_json(nullptr);
  };
  json = nlohmann::ordered_json::object();
  json["state"] = actions.state;
  json["primary"] = actions.primary;
  json["secondary"] = actions.secondary;
  json["reason"] = actions.reason;
  json["installed_version"] = version_or_null(actions.installed_version);
  json["available_version"] = version_or_null(actions.available_version);
}

tl::expected<Entitlement, enum_json::EnumJsonError> entitlement_from_json(
    const nlohmann::json& value) {
  // Delegates to read_enum with unit objects accepted; the text variant below reads the same way
  // from JSON text.
  return enum_json::read_enum<Entitlement>(value, enum_json::UnitObjects::Accepted);
}

tl::expected<Entitlement, enum_json::EnumJsonError> entitlement_from_json_text(
    std::string_view json_text) {
  return enum_json::read_enum_text<Entitlement>(json_text, enum_json::UnitObjects::Accepted);
}

}  // namespace dunverra_core::actions
