// The commands of the quillomar tool.
#include "commands.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include <quillomar/framework_contract/database/connection.h>
#include <quillomar/framework_contract/data/data_column.h>
#include <quillomar/framework_contract/values/date_time.h>

#include <quillomar/framework_contract/values/errors.h>
#include "arguments.h"
#include "client_document.h"
#include "client_fields.h"
#include "database_commands.h"
#include "client_import.h"
#include "client_output.h"
#include "client_scan.h"
#include "demo.h"
#include "file_edit.h"
#include "progress.h"
#include "table_printer.h"
#include <quillomar/typed_dataset/quillomar.h>

#ifndef QUILLOMAR_VERSION
// Used when the build defines no QUILLOMAR_VERSION. A build that does define it must give a string
// literal, because Version() returns it as a const char*.
#define QUILLOMAR_VERSION "unknown"
#endif

namespace quillomar_tool {
namespace {

using Client = My::Quillomar::clientRow;

// The two streams a command writes to. They are references to the streams handed to Run and are
// not owned, so an Io must not outlive that call.
struct Io {
  std::ostream& out;
  std::ostream& err;
};

// One entry of the command table. It drives option parsing, the operand check, the overview and
// the help text, so a new command needs an entry in Commands() and nothing in RunCommand.
struct Command {
  std::string_view name;
  std::string_view usage;    // after "quillomar "
  std::string_view summary;  // one line for the overview
  std::string_view details;  // the rest of the command's help
  std::vector<OptionSpec> options;
  // Both bounds are inclusive, and SIZE_MAX as the upper one means no limit.
  size_t min_operands;
  size_t max_operands;
  // RunCommand calls this after it has checked the operand count, so a command may index operands
  // up to min_operands - 1 without testing the size. Lowering min_operands means adding such a
  // test to the command.
  std::function<int(const ParsedArgs&, Io&)> run;
};

// How messages name an input or an output file ("-" is a standard stream).
std::string ShownPath(const std::string& path) { return path == "-" ? "standard input" : Printable(path); }
std::string ShownOutput(const std::string& path) { return path == "-" ? "standard output" : Printable(path); }

// message with "NAME: " in front, unless it starts so already.
std::string AboutFile(const std::string& shown, const std::string& message) {
  // The test with position 0 matches only at the start of the message. With shown "a.xml", the
  // message "a.xml: no client has the id 'x'" comes back as it is, while "bad value" becomes
  // "a.xml: bad value". This lets ForFile wrap code whose own messages name the file already.
  const std::string prefix = shown + ": ";
  return message.rfind(prefix, 0) == 0 ? message : prefix + message;
}

// Runs f, putting the file's shown name in front of any data error's message.
template <class F>
auto ForFile(const std::string& shown, F f) -> decltype(f()) {
  // The order of the handlers matters. Usage and busy errors are rethrown untouched, so that Run
  // can still tell them apart and return 2 or 75. The other two become a DataError naming the
  // file, and any other exception passes through unchanged.
  try {
    return f();
  } catch (const UsageError&) {
    throw;
  } catch (const BusyError&) {
    throw;
  } catch (const DataError& e) {
    throw DataError(AboutFile(shown, e.what()));
  } catch (const dataset::Exception& e) {
    throw DataError(AboutFile(shown, e.what()));
  }
}

// Loads bytes, the content of path, into a data set.
LoadedClients LoadBytes(const std::string& path, std::string_view bytes) {
  return ForFile(ShownPath(path), [&] {
    // The size is compared before anything is parsed, so an oversized file costs no memory for a
    // data set. The shift turns bytes into whole MiB, rounded down: a limit of 3000000 bytes would
    // be shown as 2 MiB.
    if (bytes.size() > MaxLoadBytes())
      throw DataError("larger than the " + std::to_string(MaxLoadBytes() >> 20) + " MiB the tool can load (" +
                      LoadLimitReason() + ")");
    Busy busy("reading the clients of " + ShownPath(path));
    return LoadClients(bytes);
  });
}

LoadedClients LoadFile(const std::string& path) {
  // The mapping is a local of this function, so the bytes stay readable until LoadBytes has
  // returned and are released right after.
  const auto input = ForFile(ShownPath(path), [&] { return std::make_unique<MappedInput>(path, MaxLoadBytes()); });
  return LoadBytes(path, input->bytes());
}

// A client file read for a command that only reads: scanned fast when it is in the tool's own form
// (and --full is not given), else loaded into a data set. on_row sees the rows of the fast reading,
// which count only when scanned is true.
struct ReadClients {
  // The scan keeps pointers into these bytes, and the rows it finds are views of them, so the
  // input has to live as long as the scan is used. Keeping both in one object ties their lifetimes
  // together.
  std::unique_ptr<MappedInput> input;
  ClientScan scan;
  bool scanned = false;
  LoadedClients loaded;  // when not scanned
};

std::unique_ptr<ReadClients> ReadFile(const std::string& path, const ParsedArgs& args,
                                      const std::function<void(const ScannedRow&)>& on_row,
                                      const std::function<void()>& on_fallback) {
  // The rows already handed to on_row cannot be taken back when the scan fails late in the file.
  // Hence the order here: scan, then on_fallback so that the caller drops what it gathered, then
  // the load. After a load the caller must walk the data set itself, as on_row is not called
  // again.
  auto r = std::make_unique<ReadClients>();
  r->input = ForFile(ShownPath(path), [&] { return std::make_unique<MappedInput>(path, MaxLoadBytes()); });
  if (!args.Has("full")) {
    // A percentage of the bytes read, on a terminal.
    const std::string_view bytes = r->input->bytes();
    // The progress display lives only inside this block, so it is gone before LoadBytes shows its
    // own busy line for the same file.
    Progress progress("reading the clients of " + ShownPath(path), bytes.size());
    // Progress is measured as the offset of the row's end from the start of the file. A row that
    // begins at offset 300 and is 120 bytes long reports 420.
    r->scanned = r->scan.Read(bytes, [&](const ScannedRow& row) {
      on_row(row);
      progress.Update(static_cast<uint64_t>(row.bytes.data() + row.bytes.size() - bytes.data()));
    });
  }
  if (!r->scanned) {
    on_fallback();
    r->loaded = LoadBytes(path, r->input->bytes());
  }
  return r;
}

// SaveClients with a busy line on a terminal.
std::string Saved(const dataset::DataSet& set, bool with_schema) {
  Busy busy("writing XML");
  return SaveClients(set, with_schema);
}

// The row with that id, found as the data set finds keys; DataError when there is none.
dataset::Ref<Client> FindClient(const My::Quillomar& set, const std::string& id, const std::string& path) {
  // A missing row becomes an exception here, so callers can dereference the result without a test.
  dataset::Ref<Client> row = set.get_client()->FindByclientid(dataset::String(id));
  if (!row) throw DataError(ShownPath(path) + ": no client has the id '" + Printable(id) + "'");
  return row;
}

// Adds a plain "s" for every count but 1, so 0 gives "0 clients", 1 gives "1 client" and 2 gives
// "2 clients". It suits only words with a regular plural.
std::string Plural(int64_t n, std::string_view one) {
  return std::to_string(n) + " " + std::string(one) + (n == 1 ? "" : "s");
}

// The id in the letter case the client holds it, which can differ from what the user typed, since
// lookups ignore letter case. Messages and results show this form.
std::string StoredId(const Client& row) { return row.get_clientid().str(); }

// --wait SECONDS, the time an edit waits for the lock.
std::chrono::seconds LockWait(const ParsedArgs& args) {
  // ParseCount is given 86400 as its bound, which is one day in seconds. Without the option the
  // wait is kLockWait.
  if (const std::string* w = args.Value("wait"))
    return std::chrono::seconds(static_cast<int64_t>(ParseCount(*w, "--wait", 86'400)));
  return kLockWait;
}

// --- Changes, as add, set, remove and the lines of an edit script give them ---

// Where a value or a change came from, for messages: the command line (usage errors) or a line of
// a script (refused data).
struct Origin {
  // Decides the kind of error Refuse throws. When it is false, where must be filled in, because it
  // becomes part of the message.
  bool command_line = true;
  std::string where;  // "script line 3", empty on the command line
};

[[noreturn]] void Refuse(const Origin& origin, const std::string& path, const std::string& why, bool usage) {
  if (origin.command_line) {
    if (usage) throw UsageError(ShownPath(path) + ": " + why);
    throw DataError(ShownPath(path) + ": " + why);
  }
  throw DataError(ShownPath(path) + ": " + origin.where + ": " + why);
}

dataset::Object ValueFor(const ClientField& field, std::string_view text, const Origin& origin,
                         const std::string& path) {
  // A value that cannot be read is reported with usage set to true: typed on the command line it
  // is a usage error, while the same value in a script line is refused data.
  try {
    return ParseFieldValue(field, text);
  } catch (const DataError& e) {
    Refuse(origin, path, e.what(), true);
  }
}

// One requested edit, parsed and checked as far as is possible without the file. Which members
// mean something depends on kind, as marked beside them. Apply and SpliceChanges both interpret it
// and must give the same outcome, so a new kind has to be handled in both.
struct Change {
  enum class Kind { Add, Set, Remove } kind = Kind::Add;
  ClientValues values;                                    // Add
  std::string id;                                         // Set, Remove
  // SetChange lets each field occur at most once. The pairs keep the order they were given in and
  // are applied in that order.
  std::vector<std::pair<size_t, dataset::Object>> sets;  // Set: field index and value
  Origin origin;
};

// Pointer subtraction, so f must point into the array behind ClientFields(). A pointer to a copy
// of a field would give a meaningless index.
size_t IndexOf(const ClientField* f) { return static_cast<size_t>(f - ClientFields().data()); }

Change AddChange(const ParsedArgs& args, const Origin& origin, const std::string& path) {
  // All absent fields are gathered first, so that one message names every one of them instead of
  // only the first.
  std::vector<std::string> missing;
  for (const ClientField& f : ClientFields())
    if (!args.Value(f.name)) missing.push_back("--" + std::string(f.name));
  if (!missing.empty()) {
    std::string list;
    for (const std::string& m : missing) list += (list.empty() ? "" : " ") + m;
    Refuse(origin, path, "add needs all eleven fields; missing: " + list, true);
  }
  Change c;
  c.kind = Change::Kind::Add;
  c.origin = origin;
  // Every option is known to be present by now, because Refuse above has thrown otherwise. That is
  // what makes the dereference of args.Value valid.
  for (const ClientField& f : ClientFields()) c.values[IndexOf(&f)] = ValueFor(f, *args.Value(f.name), origin, path);
  return c;
}

Change SetChange(const std::string& id, std::span<const std::string> words, const Origin& origin,
                 const std::string& path) {
  Change c;
  c.kind = Change::Kind::Set;
  c.id = id;
  c.origin = origin;
  if (words.empty()) Refuse(origin, path, "set needs FIELD=VALUE after the id", true);
  for (const std::string& word : words) {
    // The word is split at its first equals sign, so a value may contain more of them:
    // "clientdef=a=b" sets clientdef to "a=b". With "clientdef=" the text passed on is empty, and
    // ValueFor decides whether the field takes it.
    const size_t eq = word.find('=');
    if (eq == std::string::npos) Refuse(origin, path, "'" + Printable(word) + "' is not FIELD=VALUE", true);
    const ClientField* field = FindClientField(std::string_view(word).substr(0, eq));
    if (field == nullptr)
      Refuse(origin, path,
             "unknown field '" + Printable(word.substr(0, eq)) + "' (the fields: " + ClientFieldNames() + ")", true);
    for (const auto& s : c.sets)
      if (s.first == IndexOf(field))
        Refuse(origin, path, "the field " + std::string(field->name) + " is given twice", true);
    c.sets.emplace_back(IndexOf(field), ValueFor(*field, std::string_view(word).substr(eq + 1), origin, path));
  }
  return c;
}

// Refuses an empty clientid, and an id that another client holds already (compared as keys are).
void CheckNewId(const My::Quillomar& set, const dataset::Object& id_value, const Client* self, const Change& c,
                const std::string& path) {
  // The comparison uses the formatted text of the value, the same form in which ids are looked up
  // and shown.
  const std::string id = FormatValue(id_value);
  if (id.empty()) Refuse(c.origin, path, "clientid must not be empty", false);
  dataset::Ref<Client> holder = set.get_client()->FindByclientid(dataset::String(id));
  // self is the row being changed, or null for an add. Finding that same row is no conflict, so a
  // client may be given its own id in other letter case, for instance "ab1" changed to "AB1".
  if (holder && holder.get() != self)
    Refuse(c.origin, path,
           "the clientid '" + Printable(id) + "' is already taken by the client '" + Printable(StoredId(*holder)) +
               "' (ids are compared ignoring letter case)",
           false);
}

// Applies c to set; returns the stored id of the client concerned (after the change).
std::string Apply(My::Quillomar& set, const Change& c, const std::string& path) {
  // Turns any other exception, such as one thrown by the data set, into a refusal that names the
  // change's origin. DataError and UsageError pass through first, because they carry a finished
  // message and would otherwise get the path and line a second time.
  auto wrap = [&](auto f) -> std::string {
    try {
      return f();
    } catch (const DataError&) {
      throw;
    } catch (const UsageError&) {
      throw;
    } catch (const std::exception& e) {
      Refuse(c.origin, path, e.what(), false);
    }
  };
  switch (c.kind) {
    case Change::Kind::Add:
      return wrap([&] {
        CheckNewId(set, c.values[0], nullptr, c, path);
        AddClient(set, c.values);
        return FormatValue(c.values[0]);
      });
    case Change::Kind::Set:
      return wrap([&] {
        dataset::Ref<Client> row = set.get_client()->FindByclientid(dataset::String(c.id));
        if (!row) Refuse(c.origin, path, "no client has the id '" + Printable(c.id) + "'", false);
        // A refusal halfway through leaves the earlier fields of this row already changed in
        // memory. That does no harm to the file, because the exception leaves ApplyToFile before
        // anything is handed over for writing.
        for (const auto& [field, value] : c.sets) {
          // Field 0 is clientid. It is checked before the assignment so that a repeated id gets
          // the message naming the present holder.
          if (field == 0) CheckNewId(set, value, row.get(), c, path);
          row->set_Item(ClientFields()[field].name, value);
        }
        return StoredId(*row);
      });
    case Change::Kind::Remove:
      return wrap([&] {
        dataset::Ref<Client> row = set.get_client()->FindByclientid(dataset::String(c.id));
        if (!row) Refuse(c.origin, path, "no client has the id '" + Printable(c.id) + "'", false);
        // The id is copied out before the row is removed, so the result does not depend on what a
        // removed row still holds.
        std::string id = StoredId(*row);
        set.get_client()->RemoveclientRow(row.get());
        return id;
      });
  }
  return "";
}

// Loads the file under the lock, applies every change in order and writes the result once; when any
// change is refused, nothing is written. Returns the stored ids and the count of clients after.
struct Applied {
  // One id per change, in the order of the changes. The commands that make a single change take
  // the first one for their message.
  std::vector<std::string> ids;
  int64_t count = 0;
};

// Changes made by splicing: the file in the tool's own form is checked by ClientScan, the changes
// are applied in order to the clients they concern (each on a data set of that one client, so that
// the data set checks and writes its values exactly as it does in the whole file), and the bytes of
// those clients, as the data set writes them, replace the old ones; added clients go before the end
// tag. False when the file is not in that form, when the data set's writer refuses a value (its
// message names the row's place in the whole file), or when no client would be left (written as an
// empty root element): then the caller loads the file instead. Refusals are the same as Apply's.
bool SpliceChanges(std::string_view old, const std::vector<Change>& changes, const std::string& path,
                   std::vector<std::string>& rendered, std::vector<std::string_view>& pieces, Applied& result) {
  // The scan and all rows it returns refer to old, so old must stay unchanged and mapped until the
  // pieces have been written.
  ClientScan scan;
  {
    Busy busy("checking the clients");
    if (!scan.Read(old, [](const ScannedRow&) {})) return false;
  }
  // A client as the changes so far left it: an original row (by index) or an added one.
  struct Holder {
    // Selects what index counts in: the vector added when true, the rows of the original file when
    // false. Both parts enter the comparison, so original row 0 and added client 0 are different
    // holders.
    bool added = false;
    size_t index = 0;
    bool operator==(const Holder&) const = default;
  };
  struct Original {
    std::string_view bytes;
    std::optional<ClientValues> values;  // nullopt: removed
  };
  // Ordered by row index, which is file order. The splicing loop below relies on it, since it
  // copies forward through old and cannot step back.
  std::map<size_t, Original> changed;               // original rows changed or removed, by index
  // A removed entry is emptied and not erased, because Holder stores positions in this vector and
  // erasing would shift the later ones.
  std::vector<std::optional<ClientValues>> added;   // nullopt: removed again
  // Overrides the scan, which still describes the original file. A folded id with an entry belongs
  // to that holder, or to nobody when the entry is nullopt; an id without an entry is looked up in
  // the scan. After "remove A" the entry for A is nullopt, so a following "add --clientid A" finds
  // it free, although the scan would still report the old row.
  std::unordered_map<std::string, std::optional<Holder>> ids;  // folded ids that changed hands
  int64_t count = static_cast<int64_t>(scan.Count());

  // Finding an original row for the first time also copies its values into changed, so later steps
  // work on the copy. The count test keeps a row that was changed before from being read again
  // from the old bytes, and the ids entries must be consulted before the scan or a removed client
  // would reappear.
  auto lookup = [&](std::string_view id) -> std::optional<Holder> {
    const std::string folded = scan.Folded(id);
    if (const auto it = ids.find(folded); it != ids.end()) return it->second;
    const std::optional<ScannedRow> row = scan.Find(id);
    if (!row) return std::nullopt;
    if (!changed.count(row->index)) changed.emplace(row->index, Original{row->bytes, ClientScan::Values(*row)});
    return Holder{false, row->index};
  };
  // The holder must come from lookup and not be removed, or an empty optional would be
  // dereferenced. The reference can be invalidated when added grows, so it is fetched anew for
  // each use and not kept across changes.
  auto values = [&](const Holder& h) -> ClientValues& {
    return h.added ? *added[h.index] : *changed.at(h.index).values;
  };
  for (const Change& c : changes) {
    // The counterpart of CheckNewId. For an add, self is nullopt, so any holder found is a
    // conflict; for a set it is the client itself, which may keep its id or change the letter
    // case.
    auto check_new_id = [&](const dataset::Object& value, std::optional<Holder> self) {
      const std::string id = FormatValue(value);
      if (id.empty()) Refuse(c.origin, path, "clientid must not be empty", false);
      const std::optional<Holder> holder = lookup(id);
      if (holder && holder != self)
        Refuse(c.origin, path,
               "the clientid '" + Printable(id) + "' is already taken by the client '" +
                   Printable(FormatValue(values(*holder)[0])) + "' (ids are compared ignoring letter case)",
               false);
    };
    std::optional<Holder> holder;
    if (c.kind != Change::Kind::Add) {
      holder = lookup(c.id);
      if (!holder) Refuse(c.origin, path, "no client has the id '" + Printable(c.id) + "'", false);
    }
    switch (c.kind) {
      case Change::Kind::Add:
        check_new_id(c.values[0], std::nullopt);
        added.push_back(c.values);
        ids[scan.Folded(FormatValue(c.values[0]))] = Holder{true, added.size() - 1};
        result.ids.push_back(FormatValue(c.values[0]));
        ++count;
        break;
      case Change::Kind::Set: {
        // The data set holds just this client, so it cannot notice an id taken elsewhere in the
        // file. That is why check_new_id has to run before field 0 is assigned. The fields
        // themselves are still checked by the data set's own row.
        My::Quillomar one;
        AddClient(one, values(*holder));
        one.AcceptChanges();
        dataset::Ref<Client> r = one.get_client()->get_Item(0);
        const std::string before = StoredId(*r);
        try {
          for (const auto& [field, value] : c.sets) {
            if (field == 0) check_new_id(value, holder);
            r->set_Item(ClientFields()[field].name, value);
          }
        } catch (const DataError&) {
          throw;
        } catch (const std::exception& e) {
          Refuse(c.origin, path, e.what(), false);
        }
        // Written back only after every field was accepted, from the row and not from the change,
        // so that the stored values are the ones the data set ended up with.
        values(*holder) = ValuesOf(*r);
        const std::string now = StoredId(*r);
        // Only a change of the folded id moves ownership. Changing "ab1" to "AB1" leaves the table
        // alone, since both fold to the same key. Changing "ab1" to "cd2" frees the first and
        // gives the second to this holder, so later changes must name the client by its new id.
        if (scan.Folded(now) != scan.Folded(before)) {
          ids[scan.Folded(before)] = std::nullopt;
          ids[scan.Folded(now)] = holder;
        }
        result.ids.push_back(now);
        break;
      }
      case Change::Kind::Remove: {
        const std::string id = FormatValue(values(*holder)[0]);
        // Only the values are emptied. An original row keeps its entry in changed, because the
        // splicing loop needs its position to leave its bytes out.
        if (holder->added) added[holder->index].reset();
        else changed.at(holder->index).values.reset();
        ids[scan.Folded(id)] = std::nullopt;
        result.ids.push_back(id);
        --count;
        break;
      }
    }
  }
  // Refusals have been thrown by now, so giving up here costs only the work done so far. The
  // caller repeats all changes on the whole data set.
  if (count == 0) return false;
  // The data set's writer refuses some texts and names the row's place in the whole file in its
  // message: such changes are left to the whole data set, which names the right place.
  auto render = [&](const ClientValues& v) {
    try {
      rendered.push_back(ClientScan::RowXml(v));
      return true;
    } catch (const DataError&) {
      throw;
    } catch (const std::exception&) {
      return false;
    }
  };
  // The reservation is required, not just faster. The pieces are views of the strings in this
  // vector, and a reallocation would move short strings, which keep their characters inside the
  // object, leaving those views dangling. At most one string per changed or added client is
  // pushed, so the capacity suffices.
  rendered.reserve(changed.size() + added.size());
  // The offset in old up to which everything has been dealt with. If a changed row begins at 200
  // and is 50 bytes long, the bytes 0 to 199 become one piece, the new row the next, and copying
  // resumes at 250. For a removed row no new piece is pushed, so its 50 bytes simply drop out.
  size_t at = 0;
  for (const auto& [index, original] : changed) {
    const size_t begin = static_cast<size_t>(original.bytes.data() - old.data());
    pieces.push_back(old.substr(at, begin - at));
    if (original.values) {
      if (!render(*original.values)) return false;
      pieces.push_back(rendered.back());
    }
    at = begin + original.bytes.size();
  }
  // A successful Read guarantees that the file ends with exactly these bytes, so the length can be
  // subtracted without searching. What lies between the last changed row and the end tag is copied
  // as it stands.
  const size_t tail = old.size() - ClientScan::Tail().size();
  pieces.push_back(old.substr(at, tail - at));
  // Added clients follow all original rows in the order they were added; those removed again
  // within the same run are skipped.
  for (const auto& v : added) {
    if (!v) continue;
    if (!render(*v)) return false;
    pieces.push_back(rendered.back());
  }
  pieces.push_back(ClientScan::Tail());
  result.count = count;
  return true;
}

Applied ApplyToFile(const std::string& path, const std::vector<Change>& changes, std::chrono::seconds wait,
                    bool splice = true) {
  Applied result;
  // Declared outside the callback because the returned pieces still point into these strings while
  // EditFilePieces works with them. A local inside the callback would be destroyed too early.
  std::vector<std::string> rendered;  // the spliced clients' bytes, kept until the file is written
  ForFile(ShownPath(path), [&] {
    EditFilePieces(
        path,
        [&](std::string_view old, std::string& owned) -> std::vector<std::string_view> {
          std::vector<std::string_view> pieces;
          if (splice && SpliceChanges(old, changes, path, rendered, pieces, result)) return pieces;
          // A splice that gave up may already have recorded ids and rendered rows. Without this
          // reset the ids would appear twice, once from the splice and once from the loop below.
          // The partly filled pieces are a local of the callback and are discarded with it.
          result = Applied{};
          rendered.clear();
          if (old.size() > MaxLoadBytes())
            throw DataError("larger than the " + std::to_string(MaxLoadBytes() >> 20) + " MiB the tool can load (" +
                            LoadLimitReason() + ")");
          LoadedClients file = [&] {
            Busy busy("reading the clients");
            return LoadClients(old);
          }();
          Progress progress("applying changes", changes.size());
          for (const Change& c : changes) {
            // An exception from here leaves the callback before it returns any pieces, which is
            // what makes a list of changes all or nothing.
            result.ids.push_back(Apply(*file.set, c, path));
            progress.Update(result.ids.size());
          }
          progress.Done();
          result.count = file.set->get_client()->get_Count();
          // The new text goes into the string supplied by EditFilePieces, so the view returned
          // below stays valid after this callback ends. The inline schema is written again only if
          // the file had one.
          owned = Saved(*file.set, file.inline_schema);
          // When the changes leave the bytes as they were, an empty list is returned instead of a
          // copy of the same content.
          if (owned == old) return {};
          return {owned};
        },
        wait);
  });
  return result;
}

// Carries --full as well as --wait, since the commands that use this list accept both. CmdImport's
// table entry spells out the same two options by itself.
std::vector<OptionSpec> WaitOption() { return {{"wait", true}, {"full", false}}; }

// --- The commands ---

int CmdDemo(const ParsedArgs&, Io& io) { return RunDemo(io.out); }

int CmdSchema(const ParsedArgs& args, Io& io) {
  const My::Quillomar set;
  if (!args.Has("columns")) {
    io.out << set.GetXmlSchema();
    return 0;
  }
  const dataset::DataTable* table = set.get_client();
  TextTable t({{"column"}, {"type"}, {"required"}, {"key"}});
  const auto key = table->get_PrimaryKey();
  for (const dataset::DataColumn* c : table->get_Columns()) {
    bool in_key = false;
    // A column belongs to the key if it is the very same object as one of the key's columns; names
    // are not compared.
    for (const auto& k : key) in_key = in_key || k.get() == c;
    t.AddRow({c->get_ColumnName().str(), c->get_DataType().Name(), c->get_AllowDBNull() ? "no" : "yes",
              in_key ? "primary (ignoring letter case)" : ""});
  }
  t.Print(io.out);
  return 0;
}

int CmdGenerate(const ParsedArgs& args, Io& io) {
  const uint64_t n = ParseCount(args.operands[0], "N", kMaxGeneratedClients);
  My::Quillomar set;
  AddWorkloadClients(set, n);
  io.out << Saved(set, args.Has("with-schema"));
  return 0;
}

int CmdCheck(const ParsedArgs& args, Io& io) {
  const std::string& path = args.operands[0];
  const auto file = ReadFile(path, args, [](const ScannedRow&) {}, [] {});
  const int64_t count =
      file->scanned ? static_cast<int64_t>(file->scan.Count()) : file->loaded.set->get_client()->get_Count();
  io.out << ShownPath(path) << ": " << Plural(count, "client")
         << (!file->scanned && file->loaded.inline_schema ? " (the inline schema agrees with the client schema)" : "")
         << "\n";
  return 0;
}

int CmdList(const ParsedArgs& args, Io& io) {
  const std::string& path = args.operands[0];
  const Query q = ParseQuery(args);
  // Taken from a new data set, so that conditions and sorting follow the same culture whether the
  // file was scanned or loaded.
  const dataset::CultureInfo locale = My::Quillomar().get_client()->get_Locale();
  std::vector<ClientValues> rows;
  // Whether a client is kept; false once no more are needed.
  bool full = false;
  // Takes a function that yields the values instead of the values themselves, so that a client
  // arriving after the limit is reached costs no conversion. Both ways of reading share it, which
  // keeps the filtering the same for either.
  auto take = [&](auto values_of) {
    if (full) return;
    if (q.where.empty() && !q.sort && q.limit && rows.size() >= *q.limit) {
      full = true;
      return;
    }
    ClientValues v = values_of();
    for (const Condition& c : q.where)
      if (!Holds(c, v, locale)) return;
    rows.push_back(std::move(v));
    // Stopping early is possible only without a sort, as a later client could still come first in
    // the sorted order. The scan itself runs on to the end even then, because the whole file must
    // be checked and the total is printed.
    if (q.limit && !q.sort && rows.size() >= *q.limit) full = true;
  };
  const auto file = ReadFile(
      path, args, [&](const ScannedRow& row) { take([&] { return ClientScan::Values(row); }); },
      [&] {
        // The clients gathered by a scan that failed are dropped and the limit starts again,
        // otherwise they would be listed twice once the data set is walked.
        rows.clear();
        full = false;
      });
  int64_t total = 0;
  if (file->scanned) {
    total = static_cast<int64_t>(file->scan.Count());
  } else {
    const My::Quillomar::clientDataTable* clients = file->loaded.set->get_client();
    total = clients->get_Count();
    for (Client* row : *clients) take([&] { return ValuesOf(*row); });
  }
  if (q.sort) {
    const size_t f = *q.sort;
    // A descending order flips the comparison and does not reverse the sorted rows. Clients with
    // equal values therefore stay in file order in both directions.
    std::stable_sort(rows.begin(), rows.end(), [&](const ClientValues& a, const ClientValues& b) {
      const int r = CompareValues(f, a[f], b[f], locale);
      return q.descending ? r > 0 : r < 0;
    });
    // With a sort the limit is applied here, after all matching clients have been ordered, so
    // "--sort clientage --limit 2" gives the two lowest ages of the whole file.
    if (q.limit && rows.size() > *q.limit) rows.resize(*q.limit);
  }
  WriteClients(io.out, rows, q.format, q.columns, q.header);
  if (static_cast<int64_t>(rows.size()) < total)
    io.err << "(" << rows.size() << " of " << Plural(total, "client") << " shown)\n";
  else
    io.err << "(" << Plural(total, "client") << ")\n";
  return 0;
}

int CmdFind(const ParsedArgs& args, Io& io) {
  const std::string& path = args.operands[0];
  const Query q = ParseQuery(args);
  const auto file = ReadFile(path, args, [](const ScannedRow&) {}, [] {});
  ClientValues v;
  if (file->scanned) {
    const std::optional<ScannedRow> row = file->scan.Find(args.operands[1]);
    // The same wording as in FindClient, so the answer does not depend on which way the file was
    // read.
    if (!row) throw DataError(ShownPath(path) + ": no client has the id '" + Printable(args.operands[1]) + "'");
    v = ClientScan::Values(*row);
  } else {
    v = ValuesOf(*FindClient(*file->loaded.set, args.operands[1], path));
  }
  if (q.format != OutputFormat::Table) {
    WriteClients(io.out, {v}, q.format, q.columns, q.header);
    return 0;
  }
  // The width of the longest name among the chosen columns only. With clientid (8 letters) and
  // clientbooknum (13), the width is 13, so clientid is followed by 13 - 8 + 2 = 7 spaces and
  // clientbooknum by 2.
  size_t width = 0;
  for (size_t i : q.columns) width = std::max(width, ClientFields()[i].name.size());
  for (size_t i : q.columns)
    io.out << ClientFields()[i].name << std::string(width - ClientFields()[i].name.size() + 2, ' ')
           << Printable(FormatValue(v[i])) << "\n";
  return 0;
}

int CmdAdd(const ParsedArgs& args, Io& io) {
  const std::string& path = args.operands[0];
  // Every value is checked before the file is touched.
  const Change c = AddChange(args, Origin{}, path);
  const Applied done = ApplyToFile(path, {c}, LockWait(args), !args.Has("full"));
  io.out << "added " << Printable(done.ids.front()) << " (" << Plural(done.count, "client") << ")\n";
  return 0;
}

int CmdSet(const ParsedArgs& args, Io& io) {
  const std::string& path = args.operands[0];
  // Skips the file and the id; the remaining words are the assignments. The table demands at least
  // three operands, so there is at least one.
  const Change c = SetChange(args.operands[1], std::span(args.operands).subspan(2), Origin{}, path);
  const Applied done = ApplyToFile(path, {c}, LockWait(args), !args.Has("full"));
  std::string names;
  for (const auto& s : c.sets) names += (names.empty() ? "" : ", ") + std::string(ClientFields()[s.first].name);
  io.out << "changed " << Printable(done.ids.front()) << ": " << names << "\n";
  return 0;
}

int CmdRemove(const ParsedArgs& args, Io& io) {
  const std::string& path = args.operands[0];
  Change c;
  c.kind = Change::Kind::Remove;
  c.id = args.operands[1];
  const Applied done = ApplyToFile(path, {c}, LockWait(args), !args.Has("full"));
  io.out << "removed " << Printable(done.ids.front()) << " (" << Plural(done.count, "client") << " left)\n";
  return 0;
}

// Declared ahead of its definition because script lines of the form "add ..." are parsed with the
// same options as the add command.
std::vector<OptionSpec> AddOptions();

// One line of an edit script as a change; DataError naming the line for anything wrong in it.
std::optional<Change> ScriptChange(std::string_view line, int64_t number, const std::string& script,
                                   const std::string& path) {
  const Origin origin{false, (script == "-" ? std::string("standard input") : Printable(script)) + " line " +
                                 std::to_string(number)};
  std::vector<std::string> words;
  try {
    words = SplitWords(line);
  } catch (const DataError& e) {
    Refuse(origin, path, e.what(), false);
  }
  // Nothing to do on this line. The caller still counts it, so later messages give the line as an
  // editor shows it.
  if (words.empty()) return std::nullopt;
  const std::string& verb = words[0];
  const std::span<const std::string> rest = std::span(words).subspan(1);
  // Parsing shares its functions with the command line and so can throw usage errors. They are
  // turned into refused data with the line's origin, which makes the exit status 1 for a bad
  // script line and not 2. Refusals made by AddChange and SetChange themselves name the line
  // already.
  try {
    if (verb == "add") {
      const std::vector<OptionSpec> options = AddOptions();
      const ParsedArgs args = ParseArgs(rest, options);
      if (!args.operands.empty()) throw UsageError("add takes only --field VALUE options here");
      return AddChange(args, origin, path);
    }
    if (verb == "set") {
      if (rest.empty()) throw UsageError("set needs an id and FIELD=VALUE");
      return SetChange(rest[0], rest.subspan(1), origin, path);
    }
    if (verb == "remove") {
      if (rest.size() != 1) throw UsageError("remove takes one id");
      Change c;
      c.kind = Change::Kind::Remove;
      c.id = rest[0];
      c.origin = origin;
      return c;
    }
    throw UsageError("unknown change '" + Printable(verb) + "' (add, set or remove)");
  } catch (const UsageError& e) {
    Refuse(origin, path, e.what(), false);
  }
}

int CmdEdit(const ParsedArgs& args, Io& io) {
  const std::string& path = args.operands[0];
  const std::string script = args.Value("script") ? *args.Value("script") : "-";
  // Checked before the script is read, as reading it could mean waiting on standard input for a
  // run that must be refused anyway.
  if (path == "-") throw UsageError("a file to change must be named: '-' (standard input) cannot be replaced");
  const std::string text = ForFile(ShownPath(script), [&] { return ReadInput(script, MaxLoadBytes()); });
  std::vector<Change> changes;
  int64_t number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    ++number;
    if (std::optional<Change> c = ScriptChange(std::string_view(text).substr(start, end - start), number, script, path))
      changes.push_back(std::move(*c));
    start = end + 1;
  }
  if (changes.empty()) {
    io.out << "no changes\n";
    return 0;
  }
  const Applied done = ApplyToFile(path, changes, LockWait(args), !args.Has("full"));
  int64_t adds = 0, sets = 0, removes = 0;
  for (const Change& c : changes)
    (c.kind == Change::Kind::Add ? adds : c.kind == Change::Kind::Set ? sets : removes) += 1;
  io.out << "applied " << Plural(static_cast<int64_t>(changes.size()), "change") << " (" << adds << " added, " << sets
         << " changed, " << removes << " removed; " << Plural(done.count, "client") << ")\n";
  return 0;
}

int CmdImportDatabase(const ParsedArgs& args, Io& io);

int CmdImport(const ParsedArgs& args, Io& io) {
  const std::string& path = args.operands[0];
  const std::string* from = args.Value("from");
  if (from == nullptr) throw UsageError("import needs --from DATA");
  // Decided first, because a database source follows a path of its own and has no use for
  // --format.
  if (dataset::db::Connection::IsDatabaseUri(*from)) {
    if (args.Value("format")) throw UsageError("--format is for files; a database URI names its own form");
    return CmdImportDatabase(args, io);
  }
  if (path == "-") throw UsageError("a file to change must be named: '-' (standard input) cannot be replaced");
  const std::string format = args.Value("format") ? *args.Value("format") : "";
  std::unique_ptr<ClientSource> source = OpenSource(*from, format);
  std::vector<Change> changes;
  ClientValues v;
  // The whole source is read before ApplyToFile takes the lock, so a slow input does not hold up
  // other edits, and a source that fails midway leaves the file alone.
  while (source->Next(v)) {
    Change c;
    c.kind = Change::Kind::Add;
    c.values = v;
    // Where() is asked right after Next, while it still refers to the client just read. Kept with
    // the change, it lets a repeated id found much later be reported with its place in the source.
    c.origin = Origin{false, source->Where()};
    changes.push_back(std::move(c));
  }
  const Applied done = ApplyToFile(path, changes, LockWait(args), !args.Has("full"));
  io.out << "imported " << Plural(static_cast<int64_t>(changes.size()), "client") << " ("
         << Plural(done.count, "client") << " in " << Printable(path) << ")\n";
  return 0;
}

// Distinct texts, each a view of bytes that outlive the set: an open-addressing table of views,
// small enough for the millions of values of a large file.
class DistinctTexts {
 public:
  // Whether text was new (then it is kept as the view given).
  bool Insert(std::string_view text) {
    // Keeps at least half of the slots empty, so the probing below is sure to meet an empty one
    // and end. With 64 slots, the 33rd text makes (32 + 1) * 2 = 66, which exceeds 64, and the
    // table doubles to 128. An empty table has 0 slots and grows on the first insertion, before
    // the mask is formed.
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = std::hash<std::string_view>()(text) & mask;; i = (i + 1) & mask) {
      // A null data pointer marks an empty slot. A text whose own pointer is null is therefore
      // stored as a view of "", or it would look like an empty slot and be counted again.
      if (slots_[i].data() == nullptr) {
        slots_[i] = text.data() == nullptr ? std::string_view("", 0) : text;
        ++count_;
        return true;
      }
      if (slots_[i] == text) return false;
    }
  }
  size_t Count() const noexcept { return count_; }
  void Clear() {
    slots_.clear();
    count_ = 0;
  }

 private:
  void Grow() {
    std::vector<std::string_view> old = std::move(slots_);
    // The size starts at 64 and only doubles, so it stays a power of two. The masks here and in
    // Insert depend on that: size - 1 must have all its low bits set to reach every slot. The
    // texts are placed again from their hashes, because the mask has changed, and need no
    // comparison as they are known to differ.
    slots_.assign(std::max<size_t>(64, old.size() * 2), std::string_view());
    const size_t mask = slots_.size() - 1;
    for (std::string_view v : old) {
      if (v.data() == nullptr) continue;
      size_t i = std::hash<std::string_view>()(v) & mask;
      while (slots_[i].data() != nullptr) i = (i + 1) & mask;
      slots_[i] = v;
    }
  }

  std::vector<std::string_view> slots_;
  size_t count_ = 0;
};

// Distinct values, and for numbers and date-times min, max and mean, of every field.
int CmdStats(const ParsedArgs& args, Io& io) {
  const std::string& path = args.operands[0];
  const auto fields = ClientFields();
  std::vector<DistinctTexts> distinct(fields.size());
  // A deque, because appending to it does not move the strings already there. The views kept in
  // distinct would dangle if the strings sat in a vector that reallocates.
  std::deque<std::string> owned;  // the texts of a file loaded into a data set
  // Starts at the opposite extremes so that the first value replaces both. They must not be
  // printed for a file without clients, which is why the output below tests n > 0.
  std::vector<int64_t> min(fields.size(), INT64_MAX), max(fields.size(), INT64_MIN);
  std::vector<long double> sum(fields.size(), 0);
  int64_t n = 0;
  // The texts of one client (the form FormatValue writes), which must outlive the counting.
  auto count = [&](const std::array<std::string_view, 11>& text) {
    ++n;
    for (size_t i = 0; i < fields.size(); ++i) {
      distinct[i].Insert(text[i]);
      if (fields[i].kind == FieldKind::Text) continue;
      int64_t x = 0;
      if (fields[i].kind == FieldKind::Int32) {
        std::from_chars(text[i].data(), text[i].data() + text[i].size(), x);
      } else {
        // Date-times are counted in ticks, so minimum, maximum and mean can share the integer code
        // of the numbers.
        x = dataset::DateTime::ParseXml(text[i]).Ticks();
      }
      min[i] = std::min(min[i], x);
      max[i] = std::max(max[i], x);
      sum[i] += static_cast<long double>(x);
    }
  };
  const auto file = ReadFile(
      path, args, [&](const ScannedRow& row) { count(row.text); },
      [&] {
        n = 0;
        for (auto& d : distinct) d.Clear();
        std::fill(min.begin(), min.end(), INT64_MAX);
        std::fill(max.begin(), max.end(), INT64_MIN);
        std::fill(sum.begin(), sum.end(), 0);
      });
  if (!file->scanned) {
    for (Client* row : *file->loaded.set->get_client()) {
      const ClientValues v = ValuesOf(*row);
      std::array<std::string_view, 11> text;
      for (size_t i = 0; i < fields.size(); ++i) text[i] = owned.emplace_back(FormatValue(v[i]));
      count(text);
    }
  }
  io.out << "clients: " << n << "\n";
  TextTable t({{"field"},
               {"distinct", TextTable::Align::Right},
               {"min", TextTable::Align::Right},
               {"max", TextTable::Align::Right},
               {"mean", TextTable::Align::Right}});
  for (size_t i = 0; i < fields.size(); ++i) {
    // Text fields, and all fields of a file without clients, get only these two cells; the
    // minimum, maximum and mean are added below where they exist.
    std::vector<std::string> cells = {std::string(fields[i].name), std::to_string(distinct[i].Count())};
    if (fields[i].kind != FieldKind::Text && n > 0) {
      // For the ages 20, 21 and 21 the sum is 62, and 62 / 3 is shown as 20.67. For date-times the
      // mean is a tick count whose fraction is cut off before it is turned back into a date-time.
      const long double mean = sum[i] / static_cast<long double>(n);
      if (fields[i].kind == FieldKind::Int32) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2Lf", mean);
        cells.insert(cells.end(), {std::to_string(min[i]), std::to_string(max[i]), buf});
      } else {
        auto shown = [](int64_t ticks) { return dataset::DateTime(ticks).ToXmlString(); };
        cells.insert(cells.end(), {shown(min[i]), shown(max[i]), shown(static_cast<int64_t>(mean))});
      }
    }
    t.AddRow(std::move(cells));
  }
  t.Print(io.out);
  return 0;
}

// Refuses to pour binary bytes onto a terminal.
void CheckBinaryOutput(const std::string& out) {
  if (out == "-" && isatty(STDOUT_FILENO) == 1)
    throw UsageError("the record is binary; name an output file or redirect standard output");
}

int CmdPack(const ParsedArgs& args, Io& io) {
  const std::string& in = args.operands[0];
  const std::string& out = args.operands[1];
  // Done before the input is read, so that a refusal does not come after a long load.
  CheckBinaryOutput(out);
  LoadedClients file = LoadFile(in);
  // Two separate ForFile calls, so that a failure in packing names the input and a failure in
  // writing names the output.
  const std::vector<uint8_t> bytes = ForFile(ShownPath(in), [&] { return PackClients(*file.set); });
  ForFile(ShownOutput(out),
          [&] { WriteOutput(out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())); });
  // With the record itself going to standard output, this message would end up inside the binary
  // data.
  if (out != "-")
    io.out << "packed " << Plural(file.set->get_client()->get_Count(), "client") << " into " << Printable(out) << " ("
           << bytes.size() << " bytes)\n";
  return 0;
}

int CmdUnpack(const ParsedArgs& args, Io& io) {
  const std::string& in = args.operands[0];
  const std::string& out = args.operands[1];
  const std::string bytes = ForFile(ShownPath(in), [&] { return ReadInput(in, MaxLoadBytes()); });
  std::unique_ptr<My::Quillomar> set = ForFile(ShownPath(in), [&] {
    return UnpackClients(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  });
  const std::string xml = Saved(*set, args.Has("with-schema"));
  ForFile(ShownOutput(out), [&] { WriteOutput(out, xml); });
  // The message is left out when the XML goes to standard output. The table pointer is tested
  // because a data set rebuilt from a record may come without the table, which then counts as 0
  // clients.
  if (out != "-")
    io.out << "unpacked " << Plural(set->get_client() ? set->get_client()->get_Count() : 0, "client") << " into "
           << Printable(out) << "\n";
  return 0;
}

int CmdExport(const ParsedArgs& args, Io& io) {
  const std::string* uri = args.Value("to");
  if (!uri) throw UsageError("export needs --to URI");
  if (!dataset::db::Connection::IsDatabaseUri(*uri))
    throw UsageError("--to takes a database URI (sqlite:PATH or postgresql://...)");
  ForFile(ShownPath(args.operands[0]), [&] { ExportClients(args.operands[0], *uri, args.Has("replace"), io.out); });
  return 0;
}

// Reached through CmdImport, which has already seen that --from is present and is a database URI.
// The tests are repeated so that the function does not depend on its caller. The target is named
// as an output in messages.
int CmdImportDatabase(const ParsedArgs& args, Io& io) {
  const std::string* from = args.Value("from");
  if (!from) throw UsageError("import needs --from");
  if (!dataset::db::Connection::IsDatabaseUri(*from))
    throw UsageError("--from takes a database URI (sqlite:PATH or postgresql://...)");
  ForFile(ShownOutput(args.operands[0]), [&] { ImportClients(args.operands[0], *from, LockWait(args), io.out); });
  return 0;
}

// --- The command table and help ---

std::vector<OptionSpec> WithHelp(std::vector<OptionSpec> options) {
  options.push_back({"help", false});
  return options;
}

// Builds one option with a value per field from ClientFields(), so that AddChange finds every
// field it asks for under the same name.
std::vector<OptionSpec> AddOptions() {
  std::vector<OptionSpec> options;
  for (const ClientField& f : ClientFields()) options.push_back({f.name, true});
  return WithHelp(std::move(options));
}

std::vector<OptionSpec> With(std::vector<OptionSpec> a, const std::vector<OptionSpec>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<Command>& Commands() {
  // Built on the first call and not changed afterwards, so the pointers FindCommand returns stay
  // valid for the rest of the run.
  static const std::vector<Command> commands = {
      {"demo", "demo", "walk through a typical request, step by step",
       "Makes a data set, adds clients, finds one in other letter case, prints the four typed row events,\n"
       "changes and deletes rows, writes the schema and the data as XML and reads them back, makes a\n"
       "serialization record, turns it into bytes, rebuilds the data set and shows that nothing changed.\n",
       WithHelp({}), 0, 0, CmdDemo},
      {"schema", "schema [--columns]", "print the XML Schema of the data set",
       "Prints the XML Schema document of a new Quillomar: its settings, the table \"client\" with its\n"
       "eleven columns, and the primary key.\n\n"
       "options:\n"
       "  --columns   print the eleven columns as a table instead: name, type, required, key\n",
       WithHelp({{"columns", false}}), 0, 0, CmdSchema},
      {"generate", "generate N [--with-schema]", "print the XML of N generated clients",
       "Prints a client file holding rows 0 to N-1 of the benchmark workload (bench/WORKLOAD.md).\n"
       "N is at most 10000000; loading a file needs about ten times its size in memory.\n\n"
       "options:\n"
       "  --with-schema   put the XML Schema inline, as the first child of the root element\n",
       WithHelp({{"with-schema", false}}), 1, 1, CmdGenerate},
      {"check", "check FILE", "check a client file and count its clients",
       "Reads FILE ('-': standard input) under the data set's own schema and prints the number of\n"
       "clients. A schema inline in the document must agree with the data set's (settings, table,\n"
       "columns, key). A refused file is reported with its line, the client and the field concerned.\n\n"
       "A file in the form the tool writes is read without building a data set, with the same checks;\n"
       "any other is read into a data set, which says what is wrong. --full always does the latter.\n\n"
       "options:\n"
       "  --full   read the file into a data set even when it is in the tool's own form\n",
       WithHelp({{"full", false}}), 1, 1, CmdCheck},
      {"list", "list FILE [--format F] [--columns A,B] [--where EXPR]... [--sort FIELD[:desc]] [--limit N]",
       "print the clients as a table, CSV, JSON Lines or XML",
       "Prints the clients of FILE ('-': standard input), in file order unless sorted. The count goes to\n"
       "standard error, the data to standard output.\n\n"
       "options:\n"
       "  --format F         table (the default), csv (RFC 4180), jsonl (one object per line) or xml\n"
       "  --columns A,B,...  the fields to print, in this order (all by default)\n"
       "  --where EXPR       only clients for which EXPR holds; repeat for several (all must hold).\n"
       "                     FIELD=VALUE, FIELD!=VALUE, and < <= > >= on numbers and date-times;\n"
       "                     FIELD~TEXT: the field contains TEXT. clientid ignores letter case.\n"
       "  --sort FIELD[:desc] order by a field (stable; texts by code point)\n"
       "  --limit N          print at most N clients\n"
       "  --no-header        leave out the header line (table, csv)\n"
       "  --full             read the file into a data set (see 'check --help')\n",
       WithHelp(With(QueryOptions(true), {{"full", false}})), 1, 1, CmdList},
      {"find", "find FILE ID [--format F] [--columns A,B]", "print one client, found ignoring letter case",
       "Prints the fields of the client whose clientid is ID, compared as the data set compares keys\n"
       "(ignoring letter case under zh-CN). Exit status 1 when there is none.\n\n"
       "options:\n"
       "  --format F         table (one field a line, the default), csv, jsonl or xml\n"
       "  --columns A,B,...  the fields to print\n"
       "  --no-header        leave out the CSV header line\n",
       WithHelp(With(QueryOptions(false), {{"full", false}})), 2, 2, CmdFind},
      {"stats", "stats FILE", "count the clients and summarise every field",
       "Prints the number of clients and, per field, the number of distinct values and, for numbers\n"
       "and date-times, the smallest, the largest and the mean.\n",
       WithHelp({{"full", false}}), 1, 1, CmdStats},
      {"add", "add FILE --clientid V --clientname V ... (all eleven fields)", "add a client to a file",
       "Adds one client to FILE. Every field is required: --clientid, --clientname, --clientsex,\n"
       "--clientage, --clientdef, --clienttel, --clientlog, --clientlei, --clientbooknum,\n"
       "--clientmoney, --clientdely. Whole numbers for clientage, clientbooknum, clientmoney and\n"
       "clientdely; a date and time such as 2024-03-01T09:30:00 for clientlog.\n\n"
       "The file is replaced atomically under a lock (FILE.lock), so concurrent edits all land; a refused\n"
       "change (a bad value, a repeated id) leaves it exactly as it was. The new file keeps the owner,\n"
       "group and permissions of the old one; a file without write permission is not changed.\n\n"
       "options:\n"
       "  --wait SECONDS   how long to wait for another edit's lock (default 30); exit status 75 then\n"
       "  --full           rewrite the whole file through a data set instead of changing the client's\n"
       "                   lines in place (the result is the same)\n",
       With(AddOptions(), WaitOption()), 1, 1, CmdAdd},
      {"set", "set FILE ID FIELD=VALUE...", "change fields of a client",
       "Changes the named fields of the client whose clientid is ID (found ignoring letter case).\n"
       "Fields: clientid, clientname, clientsex, clientage, clientdef, clienttel, clientlog, clientlei,\n"
       "clientbooknum, clientmoney, clientdely. Replaced atomically under a lock, as add (--wait too).\n",
       WithHelp(WaitOption()), 3, SIZE_MAX, CmdSet},
      {"remove", "remove FILE ID", "remove a client from a file",
       "Removes the client whose clientid is ID (found ignoring letter case). Replaced atomically under\n"
       "a lock, as add (--wait too).\n",
       WithHelp(WaitOption()), 2, 2, CmdRemove},
      {"edit", "edit FILE [--script SCRIPT] [--wait SECONDS]", "apply many changes in one run",
       "Reads changes from standard input (or SCRIPT), one a line, written as the commands are but\n"
       "without the file name:\n"
       "  add --clientid V --clientname V ... (all eleven fields)\n"
       "  set ID FIELD=VALUE...\n"
       "  remove ID\n"
       "Words are split as a shell splits them ('...' and \"...\" quote); blank lines and # comments are\n"
       "skipped. The file is read once, every change applied in order, and the file written once,\n"
       "atomically under the lock. When any change is refused nothing is written, and the message names\n"
       "the line and the reason (exit status 1).\n",
       WithHelp(With({{"script", true}}, WaitOption())), 1, 1, CmdEdit},
      {"import", "import FILE --from DATA|URI [--format csv|jsonl|xml] [--wait SECONDS]",
       "add the clients of a CSV, JSON Lines or client file, or of a database",
       "Adds every client of DATA ('-': standard input) to FILE, all or nothing: when one is refused,\n"
       "nothing is written and the message names its line. CSV needs a header line naming all eleven\n"
       "fields (in any order); JSON Lines needs one object per line with all eleven members, numbers\n"
       "as numbers. These are the forms 'list --format csv' and 'list --format jsonl' write. The format\n"
       "is taken from DATA's extension (.csv, .jsonl, .xml) unless --format names it.\n"
       "With a database URI (sqlite:PATH or postgresql://...) the clients of its table \"client\" are\n"
       "added to FILE, made when missing; a clientid the file already has refuses the import.\n",
       WithHelp({{"from", true}, {"format", true}, {"wait", true}, {"full", false}}), 1, 1, CmdImport},
      {"pack", "pack FILE OUT", "turn a client file into a serialization record",
       "Reads the client file FILE ('-': standard input) and writes the data set's serialization record\n"
       "in its byte form (docs/record-format.md) to OUT ('-': standard output, not a terminal).\n",
       WithHelp({}), 2, 2, CmdPack},
      {"unpack", "unpack IN OUT [--with-schema]", "turn a serialization record back into a client file",
       "Reads a record written by pack from IN ('-': standard input), rebuilds the data set from it and\n"
       "writes its XML to OUT ('-': standard output).\n\n"
       "options:\n"
       "  --with-schema   put the XML Schema inline\n",
       WithHelp({{"with-schema", false}}), 2, 2, CmdUnpack},
      {"export", "export FILE --to URI [--replace]", "write a file's clients into a database",
       "Writes the clients of FILE ('-': standard input) into the table \"client\" of the database URI\n"
       "(sqlite:PATH, or postgresql://... as libpq reads it), creating the table when it is missing.\n"
       "One transaction; concurrent exports of one database run one after the other.\n\n"
       "options:\n"
       "  --to URI    the database (required)\n"
       "  --replace   replace the rows the table holds (without it such a table is refused)\n",
       WithHelp({{"to", true}, {"replace", false}}), 1, 1, CmdExport},
  };
  return commands;
}

const Command* FindCommand(std::string_view name) {
  for (const Command& c : Commands())
    if (c.name == name) return &c;
  return nullptr;
}

void PrintOverview(std::ostream& out) {
  out << "usage: quillomar COMMAND [ARGUMENTS]\n\n"
         "Works with client files: XML documents of the Quillomar data set of client records.\n\n"
         "commands:\n";
  // The padding assumes names of at most 10 letters. "generate" has 8 and gets 2 spaces; a name of
  // 11 would make the unsigned subtraction wrap around and ask for an enormous string.
  for (const Command& c : Commands())
    out << "  " << c.name << std::string(10 - c.name.size(), ' ') << c.summary << "\n";
  out << "\n'quillomar COMMAND --help' describes a command; 'quillomar --version' prints the version.\n"
         "Exit status: 0 done, 1 the data was refused, 2 the command line is wrong, 75 the file is busy\n"
         "(another edit holds its lock; try again).\n";
}

void PrintHelp(const Command& c, std::ostream& out) {
  out << "usage: quillomar " << c.usage << "\n\n" << c.summary << ".\n\n" << c.details;
}

// Prints a data error as one "quillomar: " line, made safe for a terminal (a line end inside it, as in
// quoted text, shows as "\n").
void Report(std::ostream& err, std::string_view message) {
  err << "quillomar: " << PrintableMessage(message) << "\n";
}

// Prints a usage message, one "quillomar: " line per line of it, made safe for a terminal.
void ReportUsage(std::ostream& err, std::string_view message) {
  size_t start = 0;
  // Each part of the message is made printable on its own, since the line ends in a usage message
  // are wanted, unlike in Report. "too few arguments for set\nusage: ..." comes out as two lines,
  // both with the prefix.
  for (;;) {
    const size_t nl = message.find('\n', start);
    err << "quillomar: " << PrintableMessage(message.substr(start, nl == std::string_view::npos ? nl : nl - start))
        << "\n";
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

int RunCommand(std::span<const std::string> words, Io& io) {
  if (words.empty()) {
    io.err << "quillomar: no command given\n\n";
    PrintOverview(io.err);
    return 2;
  }
  const std::string& first = words[0];
  if (first == "--help" || first == "-h" || first == "help") {
    if (words.size() == 1) {
      PrintOverview(io.out);
      return 0;
    }
    // Both an unknown name and surplus words give a null pointer, so the one message below answers
    // either case.
    const Command* c = words.size() == 2 ? FindCommand(words[1]) : nullptr;
    if (c == nullptr) throw UsageError("'help' takes one command name");
    PrintHelp(*c, io.out);
    return 0;
  }
  if (first == "--version") {
    if (words.size() != 1) throw UsageError("--version takes no arguments");
    io.out << "quillomar " << Version() << "\n";
    return 0;
  }
  const Command* c = FindCommand(first);
  if (c == nullptr) throw UsageError("unknown command '" + first + "' (see 'quillomar --help')");
  const ParsedArgs args = ParseArgs(words.subspan(1), c->options);
  // Must come before the operands are counted, so that "quillomar add --help" prints the help
  // instead of complaining that FILE is absent.
  if (args.Has("help")) {
    PrintHelp(*c, io.out);
    return 0;
  }
  const size_t n = args.operands.size();
  if (n < c->min_operands || n > c->max_operands)
    throw UsageError(std::string(n < c->min_operands ? "too few" : "too many") + " arguments for " +
                     std::string(c->name) + "\nusage: quillomar " + std::string(c->usage));
  return c->run(args, io);
}

}  // namespace

const char* Version() { return QUILLOMAR_VERSION; }

int Run(std::span<const std::string> words, std::ostream& out, std::ostream& err) {
  Io io{out, err};
  // Left without a value on purpose of flow: each handler below returns, so the code after the try
  // block runs only when RunCommand has assigned it.
  int status;
  try {
    status = RunCommand(words, io);
  } catch (const UsageError& e) {
    // Usage errors have a handler of their own ahead of the general one, because they alone keep
    // their line structure and give status 2. The busy handler likewise has to precede it to give
    // 75.
    ReportUsage(err, e.what());
    return 2;
  } catch (const BusyError& e) {
    Report(err, e.what());
    return 75;
  } catch (const std::bad_alloc&) {
    Report(err, "out of memory");
    return 1;
  } catch (const std::exception& e) {
    // DataError, and every framework error (dataset::Exception derives from std::exception).
    Report(err, e.what());
    return 1;
  } catch (...) {
    Report(err, "unexpected failure");
    return 1;
  }
  // Output may still sit in a buffer, so a full disk or a closed pipe can show up only at this
  // flush. Without the flush and the test after it, the command would report success for data that
  // was not written.
  out.flush();
  if (!out) {
    Report(err, "cannot write to standard output");
    return 1;
  }
  return status;
}

}  // namespace quillomar_tool
