/*
 * Serialises launcher feed and product records to JSON through JsonWriter. Each launcher type
 * writes one object whose member names and order follow the statements in its write_json. Nested
 * records, lists and other field values are handed to the writer's member overloads. Three core
 * types are not written field by field here. Product actions and announcement links go through
 * write_through_ordered_json, and rich text documents are inserted as JSON text already produced
 * by their own serialiser.
 */
#include "dunverra/ipc/launcher/feed_records.hpp"

namespace dunverra_ipc::json {

void write_json(JsonWriter& w, const dunverra_core::actions::ProductActions& actions) {
  write_through_ordered_json(w, actions);
}

void write_json(JsonWriter& w, const dunverra_core::rich_text::RichTextDoc& doc) {
  // rich_text::to_json_text produces the document's complete JSON text, and the writer places it
  // into the output with raw.
  w.raw(dunverra_core::rich_text::to_json_text(doc));
}

void write_json(JsonWriter& w,
                const dunverra_core::manifest::announcement::AnnouncementLink& link) {
  write_through_ordered_json(w, link);
}

}  // namespace dunverra_ipc::json

namespace dunverra_ipc::launcher {

// The order of these calls is the member order of the emitted object. Reordering them changes the
// produced text, though a reader that looks members up by name is unaffected.
void write_json(json::JsonWriter& w, const ProductCard& card) {
  w.begin_object();
  w.member("product_id", card.product_id);
  w.member("title", card.title);
  w.member("kind", card.kind);
  w.member("category", card.category);
  w.member("summary", card.summary);
  w.member("formats", card.formats);
  w.member("platforms", card.platforms);
  w.member("icon", card.icon);
  w.member("badges", card.badges);
  w.member("actions", card.actions);
  w.member("listed_at", card.listed_at);
  w.member("site_url", card.site_url);
  w.end_object();
}

void write_json(json::JsonWriter& w, const HomeFeed& feed) {
  w.begin_object();
  w.member("hero", feed.hero);
  w.member("news", feed.news);
  w.member("new_plugins", feed.new_plugins);
  w.member("updates", feed.updates);
  w.member("your_products", feed.your_products);
  w.member("announcements", feed.announcements);
  w.member("source", feed.source);
  w.end_object();
}

void write_json(json::JsonWriter& w, const CatalogPage& page) {
  w.begin_object();
  w.member("items", page.items);
  w.member("total", page.total);
  w.member("source", page.source);
  w.end_object();
}

void write_json(json::JsonWriter& w, const ProductDetail& detail) {
  w.begin_object();
  // card nests a complete ProductCard object, written by the ProductCard overload above.
  w.member("card", detail.card);
  w.member("description", detail.description);
  w.member("gallery", detail.gallery);
  w.member("requirements", detail.requirements);
  w.member("tags", detail.tags);
  w.member("compatibility", detail.compatibility);
  w.member("changelog", detail.changelog);
  w.member("bundle_items", detail.bundle_items);
  w.member("included_in", detail.included_in);
  w.member("source", detail.source);
  w.end_object();
}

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
  // link is an AnnouncementLink, which is written by the overload in dunverra_ipc::json that goes
  // through write_through_ordered_json.
  w.member("link", announcement.link);
  w.member("image", announcement.image);
  w.member("featured", announcement.featured);
  w.member("starts_at", announcement.starts_at);
  w.member("ends_at", announcement.ends_at);
  w.end_object();
}

}  // namespace dunverra_ipc::launcher
