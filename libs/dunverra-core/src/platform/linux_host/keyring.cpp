/*
 * Stores and reads one byte secret per service and account pair in the desktop secret service
 * through libsecret, under a fixed two-attribute schema. Attributes builds the lookup table that
 * both public methods hand to search. find loads secrets and returns the oldest unlocked match.
 * add_if_absent searches without loading secrets and creates an item in the default collection
 * only when nothing matched. The deleter structs wrap GLib and libsecret references in unique_ptr,
 * so every early return releases what was acquired.
 */
#include "dunverra/core/platform/linux_host/keyring.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <tuple>

namespace dunverra_core::platform::linux_host {
namespace {

constexpr const char* kItemLabel = "DUNVERRA DESKTOP account sealing key";
constexpr const char* kContentType = "application/octet-stream";

// Built once, on first call, as a function-local static. The attribute names must match the keys
// inserted by Attributes. `made{}` zeroes the remaining attribute slots, and libsecret reads a
// slot with a null name as the end of the list.
const SecretSchema* schema() {
  static const SecretSchema value = [] {
    SecretSchema made{};
    made.name = "com.dunverra.desktop";
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
  }();
  return &value;
}

// Each deleter releases one kind of GLib or libsecret reference, so that unique_ptr can own it.
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct TableFree {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ItemsFree {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
struct ObjectFree {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct ValueFree {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using Items = std::unique_ptr<GList, ItemsFree>;
using Value = std::unique_ptr<SecretValue, ValueFree>;

// The attributes that name the key; the strings must outlive the table.
class Attributes {
 public:
  // The strings are copied into members, so the table's values point into storage that this object
  // owns for as long as the table exists.
  Attributes(std::string_view service, std::string_view account)
      : service_(service), account_(account), table_(g_hash_table_new(g_str_hash, g_str_equal)) {
    // The table has no key or value destroy functions, so it never frees or writes these pointers;
    // the cast only satisfies the gpointer parameter.
    g_hash_table_insert(table_.get(), const_cast<char*>("service"), service_.data());
    g_hash_table_insert(table_.get(), const_cast<char*>("account"), account_.data());
  }
  GHashTable* get() const { return table_.get(); }

 private:
  std::string service_;
  std::string account_;
  std::unique_ptr<GHashTable, TableFree> table_;
};

// Prefers the GError's own message and uses the fallback only when the call left no error.
PlatformError store_error(const char* operation, const GError* error, const char* fallback) {
  return PlatformError::failed(operation, error != nullptr ? error->message : fallback);
}

// SECRET_SEARCH_ALL returns every match rather than the first. Secrets are loaded only on request,
// which is what find needs from secret_item_get_secret. No unlock flag is passed, so locked items
// come back locked. When nothing matches, the list is null and the returned Items is empty.
tl::expected<Items, PlatformError> search(const Attributes& attributes, bool load_secrets) {
  GError* raw = nullptr;
  const auto flags = static_cast<SecretSearchFlags>(
      SECRET_SEARCH_ALL | (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE));
  GList* found =
      secret_service_search_sync(nullptr, schema(), attributes.get(), flags, nullptr, &raw);
  ErrorPtr error(raw);
  if (error) return tl::unexpected(store_error("Keychain read", error.get(), ""));
  return Items(found);
}

using Collection = std::unique_ptr<SecretCollection, ObjectFree>;

// The keyring that the "default" alias names: where new items go.
tl::expected<Collection, PlatformError> default_collection() {
  // A GError out-parameter must be null on entry, which is why raw is cleared again before the
  // second call.
  GError* raw = nullptr;
  std::unique_ptr<SecretService, ObjectFree> service(
      secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw));
  ErrorPtr error(raw);
  if (!service)
    return tl::unexpected(store_error("Keychain add", error.get(), "no secret service"));
  raw = nullptr;
  Collection collection(secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                                         SECRET_COLLECTION_NONE, nullptr, &raw));
  error.reset(raw);
  if (!collection) {
    return tl::unexpected(
        store_error("Keychain add", error.get(), "the keyring has no default collection"));
  }
  return collection;
}

// Older items first; items created in the same second by their object path,
// which the keyring numbers in order of creation.
auto age_of(SecretItem* item) {
  // The path is copied out before the tuple is built. The tuple compares creation time, then path
  // length, then path text. Two items created in the same second at paths ending "9" and "10"
  // therefore order by length first, so "10" sorts after "9".
  const std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
  return std::make_tuple(secret_item_get_created(item), path.size(), path);
}

}  // namespace

// Locked matches are skipped but remembered. Nothing matching at all gives an empty optional,
// while only locked matches give an error, so a locked keyring is not mistaken for a missing key.
tl::expected<std::optional<Bytes>, PlatformError> LibsecretKeyStore::find(
    std::string_view service, std::string_view account) {
  const Attributes attributes(service, account);
  auto items = search(attributes, true);
  if (!items) return tl::unexpected(items.error());
  SecretItem* oldest = nullptr;
  bool locked = false;
  for (GList* node = items->get(); node != nullptr; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    if (secret_item_get_locked(item)) {
      locked = true;
    } else if (oldest == nullptr || age_of(item) < age_of(oldest)) {
      oldest = item;
    }
  }
  if (oldest == nullptr) {
    if (locked)
      return tl::unexpected(PlatformError::failed("Keychain read", "the keyring is locked"));
    return std::optional<Bytes>();
  }
  // The returned value is a new reference that Value releases. It is null when the search did not
  // load secrets.
  Value value(secret_item_get_secret(oldest));
  if (!value)
    return tl::unexpected(PlatformError::failed("Keychain read", "the secret is not loaded"));
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  const auto* start = reinterpret_cast<const std::uint8_t*>(bytes);
  // The bytes are copied into Bytes before Value releases the secret they live in.
  return std::optional<Bytes>(Bytes(start, start + length));
}

// Existence is checked but the stored bytes are not compared with `data`. If two callers both pass
// the search, both create items, and find then picks the older one, so every caller reads the same
// key.
tl::expected<void, PlatformError> LibsecretKeyStore::add_if_absent(
    std::string_view service, std::string_view account, std::span<const std::uint8_t> data) {
  const Attributes attributes(service, account);
  auto existing = search(attributes, false);
  if (!existing) return tl::unexpected(existing.error());
  if (*existing) return {};

  auto collection = default_collection();
  if (!collection) return tl::unexpected(collection.error());
  // The length is passed explicitly, so the data may contain zero bytes.
  Value value(secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                               static_cast<gssize>(data.size()), kContentType));
  GError* raw = nullptr;
  // The same schema and attributes are used here, so that later searches find this item.
  std::unique_ptr<SecretItem, ObjectFree> item(
      secret_item_create_sync(collection->get(), schema(), attributes.get(), kItemLabel,
                              value.get(), SECRET_ITEM_CREATE_NONE, nullptr, &raw));
  ErrorPtr error(raw);
  if (!item) return tl::unexpected(store_error("Keychain add", error.get(), "not stored"));
  return {};
}

}  // namespace dunverra_core::platform::linux_host
