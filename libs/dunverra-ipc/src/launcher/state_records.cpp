/*
 * Serializes launcher state records into JSON through a JsonWriter, with one write_json overload
 * per record type. Each overload opens an object, writes its members in a fixed order and closes
 * the object. The text is produced in call order, so the order of the member calls is the key
 * order of the output. For Session, std::visit picks a private write_state overload for whichever
 * alternative session.state holds. That overload writes a "state" tag plus only the fields of that
 * alternative, all inside one flat object. Nested records and lists such as library.session,
 * library.items and state.host are passed to member as they are.
 */
#include "dunverra/ipc/launcher/state_records.hpp"

namespace dunverra_ipc::launcher {
namespace {

// Writes only the tag and the simulated flag; a simulated signed-out session yields
// {"state":"signed_out","simulated":true}.
void write_state(json::JsonWriter& w, const Session::SignedOut& state) {
  w.member("state", "signed_out");
  w.member("simulated", state.simulated);
}

void write_state(json::JsonWriter& w, const Session::SignedIn& state) {
  w.member("state", "signed_in");
  w.member("display_name", state.display_name);
  w.member("simulated", state.simulated);
}

// An expired session keeps its display name but writes no "simulated" key, unlike the signed-in
// and signed-out states.
void write_state(json::JsonWriter& w, const Session::Expired& state) {
  w.member("state", "expired");
  w.member("display_name", state.display_name);
}

// The parameter is unnamed because nothing beyond the tag is written for this state.
void write_state(json::JsonWriter& w, const Session::Unavailable&) {
  w.member("state", "unavailable");
}

}  // namespace

void write_json(json::JsonWriter& w, const Session& session) {
  w.begin_object();
  // The write_state overloads write members only, because the enclosing object is opened and
  // closed here around the visit. An alternative added to Session needs its own write_state
  // overload, or this lambda has nothing to call.
  std::visit([&w](const auto& state) { write_state(w, state); }, session.state);
  w.end_object();
}

void write_json(json::JsonWriter& w, const LibraryItem& item) {
  w.begin_object();
  w.member("card", item.card);
  w.member("entitlement", item.entitlement);
  w.member("license_source", item.license_source);
  w.end_object();
}

void write_json(json::JsonWriter& w, const Library& library) {
  w.begin_object();
  w.member("session", library.session);
  w.member("items", library.items);
  w.member("source", library.source);
  w.end_object();
}

void write_json(json::JsonWriter& w, const DownloadTask& task) {
  w.begin_object();
  w.member("task_id", task.task_id);
  w.member("product_id", task.product_id);
  w.member("title", task.title);
  w.member("version", task.version);
  w.member("kind", task.kind);
  w.member("state", task.state);
  w.member("bytes_done", task.bytes_done);
  w.member("bytes_total", task.bytes_total);
  w.member("speed_bytes_per_second", task.speed_bytes_per_second);
  w.member("eta_seconds", task.eta_seconds);
  w.member("error", task.error);
  w.member("simulated", task.simulated);
  w.end_object();
}

void write_json(json::JsonWriter& w, const Settings& settings) {
  w.begin_object();
  w.member("channel", settings.channel);
  w.member("autostart", settings.autostart);
  w.member("notifications", settings.notifications);
  w.member("auto_download_updates", settings.auto_download_updates);
  w.member("bandwidth_limit_kbps", settings.bandwidth_limit_kbps);
  w.member("download_dir", settings.download_dir);
  w.member("plugin_folder", settings.plugin_folder);
  w.member("language", settings.language);
  w.member("reduce_motion", settings.reduce_motion);
  w.end_object();
}

void write_json(json::JsonWriter& w, const HostDescription& host) {
  w.begin_object();
  w.member("preset", host.preset);
  w.member("os", host.os);
  w.member("arch", host.arch);
  w.member("os_version", host.os_version);
  w.end_object();
}

// The host member nests a whole HostDescription object inside the dev state, in the key order
// written above.
void write_json(json::JsonWriter& w, const DevState& state) {
  w.begin_object();
  w.member("offline", state.offline);
  w.member("server_error", state.server_error);
  w.member("latency_ms", state.latency_ms);
  w.member("host", state.host);
  w.member("large_catalog", state.large_catalog);
  w.member("empty_account", state.empty_account);
  w.member("fail_next_download", state.fail_next_download);
  w.member("fail_next_verification", state.fail_next_verification);
  w.member("session_expired", state.session_expired);
  w.member("demo_clock", state.demo_clock);
  w.end_object();
}

void write_json(json::JsonWriter& w, const LaunchResult& result) {
  w.begin_object();
  w.member("product_id", result.product_id);
  w.member("simulated", result.simulated);
  w.end_object();
}

void write_json(json::JsonWriter& w, const ExternalLinkResult& result) {
  w.begin_object();
  w.member("url", result.url);
  w.member("opened", result.opened);
  w.member("simulated", result.simulated);
  w.end_object();
}

void write_json(json::JsonWriter& w, const CatalogStatus& status) {
  w.begin_object();
  w.member("origin", status.origin);
  w.member("connection", status.connection);
  w.member("fetched_at", status.fetched_at);
  w.member("checked_at", status.checked_at);
  w.member("revision", status.revision);
  w.member("environment", status.environment);
  w.member("api_base", status.api_base);
  w.member("dropped_items", status.dropped_items);
  w.member("refreshing", status.refreshing);
  w.end_object();
}

}  // namespace dunverra_ipc::launcher
