// The widget registry: built-in widgets, the device layer's list and the
// definitions registered at run time; type handles, widget versions and the
// widget-set checksum.
#include <stddef.h>

#include "event/event_context.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml_names.h"
#include "widget/widget.h"
#include "widget/widget_builtin.h"

// Empty unless the device layer (tivro/widgets/zandrelface/vendor_app.cc) is
// linked: libostel links the whole engine, the firmware's engine its app.
const pruliwidgetdefinition* const* tivro_vendor_widget_list __attribute__((weak)) = nullptr;
int tivro_vendor_widget_count __attribute__((weak)) = 0;

namespace {

// Registered definitions, sorted by name; the used slots lead.
const pruliwidgetdefinition* g_registered[PRULI_MAX_REGISTERED_WIDGETS];

// Counts up to the first null slot, so the result holds only while no gap lies between used slots;
// registering and unregistering both shift entries to keep it that way. An entry behind a gap
// would be missed by lookups and by the enumeration.
int RegisteredCount() {
  int count = 0;
  while (count < PRULI_MAX_REGISTERED_WIDGETS && g_registered[count] != nullptr) count++;
  return count;
}

// Takes a negative count as 0, so callers can cast the result to unsigned and use it in handle
// arithmetic. It does not look at the list pointer, which callers test for themselves.
int VendorCount() { return tivro_vendor_widget_count > 0 ? tivro_vendor_widget_count : 0; }

// Orders by unsigned byte value. Search halves by this order and registration inserts by it, so
// the two must keep sharing one comparison. A name that is a prefix of another sorts first: "Dial"
// against "DialX" gives 0 - 'X', which is negative.
int Compare(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  while (*x != 0 && *x == *y) x++, y++;
  return static_cast<int>(*x) - static_cast<int>(*y);
}

// Stops one past the limit, so a longer name gives PRULI_WIDGET_NAME_MAX + 1 whatever its real
// length. Null gives 0, which lets callers turn away missing, empty and overlong names with one
// range test.
int NameLength(const char* name) {
  if (name == nullptr) return 0;
  int length = 0;
  while (length <= PRULI_WIDGET_NAME_MAX && name[length] != 0) length++;
  return length;
}

// Binary search of a sorted table by name; the index or -1.
int Search(const pruliwidgetdefinition* const* table, int count, const char* name) {
  int low = 0, high = count - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    const pruliwidgetdefinition* entry = table[middle];
    // Without a name there is no telling which half to go on with, so a null entry ends the search
    // as not found.
    if (entry == nullptr || entry->name == nullptr) return -1;
    int order = Compare(entry->name, name);
    if (order == 0) return middle;
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return -1;
}

// Finds a definition by name in all layers; its handle through out_handle.
// A built-in name whose definition is missing gives its handle and null.
const pruliwidgetdefinition* Find(const char* name, uint32_t* out_handle) {
  // Built-in names come first and end the search even when their entry is null, so a device or
  // registered widget cannot stand in for one. Index 5 gives PRULI_WIDGET_HANDLE_FIRST + 5.
  int index = find_builtin_widget_name(name);
  if (index >= 0) {
    *out_handle = PRULI_WIDGET_HANDLE_FIRST + static_cast<uint32_t>(index);
    return get_builtin_widget_definitions(nullptr)[index];
  }
  if (tivro_vendor_widget_list != nullptr) {
    index = Search(tivro_vendor_widget_list, VendorCount(), name);
    if (index >= 0) {
      *out_handle = PRULI_WIDGET_HANDLE_VENDOR + static_cast<uint32_t>(index);
      return tivro_vendor_widget_list[index];
    }
  }
  // Registered widgets are numbered after the device list: with three device widgets, the first
  // registered one gets PRULI_WIDGET_HANDLE_VENDOR + 3 + 0. The index is a position in the sorted
  // table, so registering a name that sorts earlier moves the handles behind it up by one.
  index = Search(g_registered, RegisteredCount(), name);
  if (index >= 0) {
    *out_handle = PRULI_WIDGET_HANDLE_VENDOR + static_cast<uint32_t>(VendorCount() + index);
    return g_registered[index];
  }
  return nullptr;
}

uint32_t HashOf(const char* text) { return text != nullptr ? pruli_hash(text, pruli_strlen(text)) : 0; }

// Reading attribute[length] stays within the string because the first length bytes have matched by
// then. For the widget "dial", "dial.speed" passes, while "dialx.speed" matches four bytes and
// fails on the 'x'.
bool StartsWithWidgetName(const char* attribute, const char* widget) {
  int length = pruli_strlen(widget);
  return pruli_strncmp(attribute, widget, length) == 0 && attribute[length] == '.';
}

}  // namespace

extern "C" {

int get_widget_definition_from_string(gluecontext* ctx, const char* name, uint32_t* out_handle,
                                      const void** out_definition) {
  (void)ctx;
  if (name == nullptr || name[0] == '\0' || out_handle == nullptr || out_definition == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  *out_handle = 0;
  *out_definition = nullptr;
  // Find also sets a handle for a built-in whose definition is missing. The local variable keeps
  // that from the caller, who gets handle 0 and a null definition with kPruliNotFound.
  uint32_t handle = 0;
  const pruliwidgetdefinition* found = Find(name, &handle);
  if (found == nullptr) return kPruliNotFound;
  *out_handle = handle;
  *out_definition = found;
  return 0;
}

int get_widget_definition_from_handle(void* view_pointer, uint32_t handle, const void** out_definition) {
  if (out_definition == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out_definition = nullptr;
  // The ends of the range name no widget. What remains splits in three: below
  // PRULI_WIDGET_HANDLE_FIRST interned names, from there the built-ins, and from
  // PRULI_WIDGET_HANDLE_VENDOR the device list followed by the registered widgets. Only the first
  // part needs the view.
  if (handle == 0 || handle >= 0xFFFF) return kPruliNotFound;
  if (handle < PRULI_WIDGET_HANDLE_FIRST) {
    // An interned name of the view.
    svgml* view = static_cast<svgml*>(view_pointer);
    if (view == nullptr) return PRULI_REPORT(kPruliInvalid);
    const char* name = get_svgml_name(view, static_cast<uint16_t>(handle));
    if (name == nullptr || name[0] == '\0') return kPruliNotFound;
    uint32_t found_handle = 0;
    return get_widget_definition_from_string(view->ctx, name, &found_handle, out_definition);
  }
  if (handle < PRULI_WIDGET_HANDLE_VENDOR) {
    int count = 0;
    const pruliwidgetdefinition* const* builtins = get_builtin_widget_definitions(&count);
    uint32_t index = handle - PRULI_WIDGET_HANDLE_FIRST;
    if (index >= static_cast<uint32_t>(count)) return kPruliNotFound;
    *out_definition = builtins[index];
    return *out_definition != nullptr ? 0 : kPruliNotFound;
  }
  if (tivro_vendor_widget_list == nullptr && tivro_vendor_widget_count > 0) return kPruliInvalid;
  uint32_t index = handle - PRULI_WIDGET_HANDLE_VENDOR;
  if (index < static_cast<uint32_t>(VendorCount())) {
    *out_definition = tivro_vendor_widget_list[index];
    return *out_definition != nullptr ? 0 : kPruliNotFound;
  }
  // The rest counts from the first registered widget: with three device entries,
  // PRULI_WIDGET_HANDLE_VENDOR + 3 becomes 0 here.
  index -= static_cast<uint32_t>(VendorCount());
  if (index >= static_cast<uint32_t>(RegisteredCount())) return kPruliNotFound;
  *out_definition = g_registered[index];
  return 0;
}

// Presents the layers as one sequence: built-ins, device list, registered widgets. Callers count
// up from 0 until kPruliNotFound. A missing built-in therefore returns 0 with a null definition,
// so that the walk goes on, whereas a null device entry is an error.
int get_widget_definition_by_index(int index, const pruliwidgetdefinition** out_definition) {
  if (out_definition == nullptr || index < 0) return PRULI_REPORT(kPruliInvalid);
  *out_definition = nullptr;
  int count = 0;
  const pruliwidgetdefinition* const* builtins = get_builtin_widget_definitions(&count);
  if (index < count) {
    *out_definition = builtins[index];  // null while the built-in is missing
    return 0;
  }
  index -= count;
  if (index < VendorCount()) {
    if (tivro_vendor_widget_list == nullptr || tivro_vendor_widget_list[index] == nullptr) {
      return PRULI_REPORT(kPruliInvalid);
    }
    *out_definition = tivro_vendor_widget_list[index];
    return 0;
  }
  index -= VendorCount();
  if (index >= RegisteredCount()) return kPruliNotFound;
  *out_definition = g_registered[index];
  return 0;
}

// Stores the pointer and copies nothing, so the definition and its name must stay valid and
// unchanged in name until they are unregistered.
int register_widget_definition(gluecontext* ctx, const pruliwidgetdefinition* definition) {
  (void)ctx;
  if (definition == nullptr || definition->callback == nullptr) return PRULI_REPORT(kPruliInvalid);
  int length = NameLength(definition->name);
  if (length < 1 || length > PRULI_WIDGET_NAME_MAX) return PRULI_REPORT(kPruliInvalid);
  uint32_t handle = 0;
  const pruliwidgetdefinition* existing = Find(definition->name, &handle);
  if (existing != nullptr) {
    // A repeat with the same callback succeeds without touching the table; the definition
    // registered first stays the one that lookups return.
    if (existing->callback == definition->callback) return 0;
    return PRULI_LOG_ERROR(kPruliAlreadySet, "Widget already registered with another handler", definition->name);
  }
  // A built-in's name stays its own while its definition is missing.
  if (find_builtin_widget_name(definition->name) >= 0) {
    return PRULI_LOG_ERROR(kPruliAlreadySet, "Widget name reserved for a built-in widget", definition->name);
  }
  int count = RegisteredCount();
  if (count >= PRULI_MAX_REGISTERED_WIDGETS) {
    return PRULI_LOG_ERROR(kPruliNoMemory, "Too many registered widgets", definition->name);
  }
  // Entries with greater names move up one slot until the place is free. Putting "B" into "A", "C"
  // moves "C" to slot 2 and leaves slot 1 for "B". The binary search depends on this order.
  int at = count;
  while (at > 0 && Compare(g_registered[at - 1]->name, definition->name) > 0) {
    g_registered[at] = g_registered[at - 1];
    at--;
  }
  g_registered[at] = definition;
  return 0;
}

int unregister_widget_definition(gluecontext* ctx, const pruliwidgetdefinition* definition) {
  (void)ctx;
  if (definition == nullptr || definition->name == nullptr) return PRULI_REPORT(kPruliInvalid);
  int count = RegisteredCount();
  int index = Search(g_registered, count, definition->name);
  if (index < 0) return kPruliInvalid;
  // Closing the gap and then clearing the last used slot keeps the used slots in front, which
  // RegisteredCount relies on.
  for (int i = index; i + 1 < count; i++) g_registered[i] = g_registered[i + 1];
  g_registered[count - 1] = nullptr;
  return 0;
}

// Adds data_size along the base chain, starting with the definition itself. The limit of eight
// levels ends the walk even if a chain loops; null gives 0.
int32_t get_widget_chain_data_size(const pruliwidgetdefinition* definition) {
  int32_t total = 0;
  for (int level = 0; definition != nullptr && level < 8; definition = definition->base, level++) {
    total += definition->data_size;
  }
  return total;
}

// Hashes the data layout of the definition and then of its bases, so a change in a base also
// changes the version of what derives from it. The widget's name and callback are left out. The
// low two bits of the hash are replaced by binary 10: a hash ending in 0x37 gives a version ending
// in 0x36.
int get_widget_version(gluecontext* ctx, const void* definition_pointer, uint32_t* out_version) {
  (void)ctx;
  const pruliwidgetdefinition* node = static_cast<const pruliwidgetdefinition*>(definition_pointer);
  if (node == nullptr || out_version == nullptr) return PRULI_REPORT(kPruliInvalid);
  uint32_t hash = 0;
  pruli_hash_init(&hash, PRULI_WIDGET_LAYOUT_SEED);
  for (int level = 0; node != nullptr && level < 8; node = node->base, level++) {
    if (node->attribute_count > 0 && node->attributes == nullptr) {
      PRULI_FATAL(kPruliInvalid, "Widget attributes missing", node->name, nullptr);
      continue;
    }
    for (uint32_t i = 0; i < node->attribute_count; i++) {
      const pruliwidgetattribute& attribute = node->attributes[i];
      // Entries that are not marked as defined add nothing, so editing one leaves the version as
      // it was.
      if (attribute.defined == 0) continue;
      // Only the datatype bits of the type word count: 0x3FF gives 3 and 0x1FF gives 1.
      pruli_hash_add(&hash, (attribute.type >> 8) & 0x1F);
      pruli_hash_add(&hash, static_cast<uint32_t>(attribute.size));
      pruli_hash_add(&hash, static_cast<uint32_t>(attribute.offset));
      pruli_hash_add(&hash, HashOf(attribute.name));
      if (attribute.enumeration == nullptr) continue;
      // The size is in bytes, so the division gives the number of entries.
      uint32_t entries = attribute.enumeration_size / sizeof(pruliwidgetenum);
      for (uint32_t e = 0; e < entries; e++) {
        pruli_hash_add(&hash, static_cast<uint32_t>(attribute.enumeration[e].value));
        pruli_hash_add(&hash, HashOf(attribute.enumeration[e].name));
      }
    }
    for (int32_t i = 0; node->fields != nullptr && i < node->field_count; i++) {
      const pruliwidgetfield& field = node->fields[i];
      if (field.supported == 0) continue;
      pruli_hash_add(&hash, static_cast<uint32_t>(field.size));
      pruli_hash_add(&hash, static_cast<uint32_t>(field.offset));
      pruli_hash_add(&hash, HashOf(field.name));
    }
    pruli_hash_add(&hash, static_cast<uint32_t>(node->data_size));
  }
  *out_version = (pruli_hash_finalize(&hash) & ~3u) | 2u;
  return 0;
}

int get_svgml_widget_set_checksum(gluecontext* ctx, uint32_t* out_checksum) {
  if (out_checksum == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out_checksum = 0;
  uint32_t hash = 0;
  pruli_hash_init(&hash, PRULI_WIDGET_LAYOUT_SEED);
  for (int index = 0;; index++) {
    // The loop has no end condition of its own and normally leaves on kPruliNotFound; this bound
    // stops an enumeration that does not end.
    if (index > 0xFFFF) return PRULI_REPORT(kPruliInvalid);
    const pruliwidgetdefinition* definition = nullptr;
    int result = get_widget_definition_by_index(index, &definition);
    if (result == kPruliNotFound) break;
    // A missing built-in adds nothing to the hash, so binding its definition later changes the
    // checksum.
    if (result == 0 && definition == nullptr && index < PRULI_BUILTIN_WIDGET_MAX) continue;  // a missing built-in
    uint32_t version = 0;
    if (result != 0 || get_widget_version(ctx, definition, &version) != 0) {
      PRULI_FATAL(kPruliInvalid, "Widget version not available", nullptr, nullptr);
      return -1;
    }
    pruli_hash_add(&hash, version);
  }
  *out_checksum = pruli_hash_finalize(&hash);
  return 0;
}

int check_widget_specific_attribute_names(const pruliwidgetdefinition* definition) {
  if (definition == nullptr || definition->name == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (definition->attribute_count > 0 && definition->attributes == nullptr) return PRULI_REPORT(kPruliInvalid);
  for (uint32_t i = 0; i < definition->attribute_count; i++) {
    const pruliwidgetattribute& attribute = definition->attributes[i];
    if (attribute.defined == 0) continue;
    if (attribute.name == nullptr || attribute.name[0] == '\0') {
      return PRULI_FATAL(kPruliInvalid, "Widget specific attribute without name", definition->name, nullptr);
    }
    if (StartsWithWidgetName(attribute.name, definition->name)) continue;
    // A leading underscore is logged but accepted, and the check goes on with the next attribute.
    // A wrong name of another kind ends it at once.
    if (attribute.name[0] == '_') {
      PRULI_LOG_ERROR(kPruliInvalid,
                      "Deprecated widget specific attribute name. Name should start with the widget type's name "
                      "followed by a period '.'",
                      attribute.name);
      continue;
    }
    PRULI_LOG_ERROR(kPruliInvalid,
                    "Widget specific attribute name must start with the widget type's name followed by a period '.'",
                    attribute.name);
    return kPruliInvalid;
  }
  return 0;
}

int check_event_handlers(gluecontext* ctx) {
  (void)ctx;
  // The count and list tests come first because the loops below index the device list up to
  // VendorCount().
  if (tivro_vendor_widget_count > PRULI_MAX_VENDOR_WIDGETS) {
    return PRULI_FATAL(kPruliInvalid, "Too many device widgets", nullptr, nullptr);
  }
  if (tivro_vendor_widget_count > 0 && tivro_vendor_widget_list == nullptr) {
    return PRULI_FATAL(kPruliInvalid, "Device widget list missing", nullptr, nullptr);
  }
  int builtin_count = 0;
  const pruliwidgetdefinition* const* builtins = get_builtin_widget_definitions(&builtin_count);
  struct Layer {
    const pruliwidgetdefinition* const* table;
    int count;
  } layers[] = {
      {builtins, builtin_count}, {tivro_vendor_widget_list, VendorCount()}, {g_registered, RegisteredCount()}};
  const char* const* names = get_builtin_widget_names();
  for (int i = 1; i < PRULI_BUILTIN_WIDGET_MAX; i++) {
    if (Compare(names[i - 1], names[i]) >= 0) {
      console_printf("%s < %s", names[i], names[i - 1]);
      return PRULI_FATAL(kPruliInvalid, "Built-in widgets not in name order", names[i], nullptr);
    }
  }
  for (const Layer& layer : layers) {
    for (int i = 0; i < layer.count; i++) {
      const pruliwidgetdefinition* definition = layer.table[i];
      if (definition == nullptr && layer.table == builtins) continue;  // still missing
      // A built-in's handle comes from its entry index, so a definition in another's entry would
      // answer to the wrong handle.
      if (layer.table == builtins && Compare(definition->name, names[i]) != 0) {
        return PRULI_FATAL(kPruliInvalid, "Built-in widget in another's entry", definition->name, nullptr);
      }
      if (definition == nullptr || NameLength(definition->name) < 1 ||
          NameLength(definition->name) > PRULI_WIDGET_CHECKED_NAME_MAX ||
          check_widget_specific_attribute_names(definition) != 0) {
        return PRULI_FATAL(kPruliInvalid, "Invalid widget definition",
                           definition != nullptr ? definition->name : nullptr, nullptr);
      }
      // Testing for >= 0 turns away equal names as well as descending ones. Built-ins are exempt:
      // their name table was checked above, and the entry before may be null.
      if (i > 0 && layer.table != builtins && Compare(layer.table[i - 1]->name, definition->name) >= 0) {
        console_printf("%s < %s", definition->name, layer.table[i - 1]->name);
        return PRULI_FATAL(kPruliInvalid, "Widget list not in name order", definition->name, nullptr);
      }
    }
  }
  // RegisteredCount stops at the first null slot, so this scan looks behind it for entries that
  // lookups would miss.
  for (int i = RegisteredCount(); i < PRULI_MAX_REGISTERED_WIDGETS; i++) {
    if (g_registered[i] != nullptr)
      return PRULI_FATAL(kPruliInvalid, "Registered widget after a free slot", nullptr, nullptr);
  }
  // The enumeration agrees with the tables.
  int index = 0;
  // The running index is not reset between layers, which checks that the enumeration crosses each
  // boundary at the same place as the tables.
  for (const Layer& layer : layers) {
    for (int i = 0; i < layer.count; i++, index++) {
      const pruliwidgetdefinition* definition = nullptr;
      if (get_widget_definition_by_index(index, &definition) != 0 || definition != layer.table[i]) {
        return PRULI_FATAL(kPruliInvalid, "Widget enumeration out of step",
                           layer.table[i] != nullptr ? layer.table[i]->name : nullptr, nullptr);
      }
    }
  }
  return 0;
}

int null_widget_event(svgml*, uint32_t, uint32_t, int64_t, int32_t, int32_t, intptr_t, intptr_t) { return 0; }

}  // extern "C"
