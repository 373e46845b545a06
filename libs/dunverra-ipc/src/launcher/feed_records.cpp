#include "dunverra/ipc/launcher/feed_records.hpp"

namespace dunverra_ipc::json {

void write_json(JsonWriter& w, const dunverra_core::rich_text::RichTextDoc& doc) {
  write_through_ordered_json(w, doc);
}

void write_json(JsonWriter& w,
                const dunverra_core::manifest::announcement::AnnouncementLink& link) {
  write_through_ordered_json(w, link);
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

void write_json(json::JsonWriter& w, const AnnouncementView& announcement) {
  w.begin_object();
  w.member("announcement_id", announcement.announcement_id);
  w.member("kind", announcement.kind);
  w.member("title", announcement.title);
  w.member("body", announcement.body);
  w.member("product_id", announcement.product_id);
  w.member("link", announcement.link);
  w.member("image", announcement.image);
  w.member("featured", announcement.featured);
  w.member("starts_at", announcement.starts_at);
  w.member("ends_at", announcement.ends_at);
  w.end_object();
}

}  // namespace dunverra_ipc::launcher
