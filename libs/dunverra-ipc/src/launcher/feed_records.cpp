#include "dunverra/ipc/launcher/feed_records.hpp"

namespace dunverra_ipc::json {

void write_json(JsonWriter& w, const dunverra_core::rich_text::RichTextDoc& doc) {
  // The replace handler keeps the dump from throwing on text that is not UTF-8.
  w.raw(nlohmann::ordered_json(doc).dump(-1, ' ', false,
                                         nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace dunverra_ipc::json

namespace dunverra_ipc::launcher {

void write_json(json::JsonWriter& w, const PlatformSupport& row) {
  w.begin_object();
  w.member("os", row.os);
  w.member("arch", row.arch);
  w.member("min_os", row.min_os);
  w.member("version", row.version);
  w.member("channel", row.channel);
  w.member("this_machine", row.this_machine);
  w.end_object();
}

void write_json(json::JsonWriter& w, const ChangelogEntry& entry) {
  w.begin_object();
  w.member("version", entry.version);
  w.member("channel", entry.channel);
  w.member("published_at", entry.published_at);
  w.member("notes", entry.notes);
  w.end_object();
}

void write_json(json::JsonWriter& w, const BundleItem& item) {
  w.begin_object();
  w.member("product_id", item.product_id);
  w.member("title", item.title);
  w.end_object();
}

}  // namespace dunverra_ipc::launcher
