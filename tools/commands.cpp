// The commands of the quillomar tool.
#include "commands.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <vector>

#include <quillomar/framework_contract/database/connection.h>
#include <quillomar/framework_contract/values/errors.h>
#include "arguments.h"
#include "client_document.h"
#include "client_fields.h"
#include "database_commands.h"
#include "demo.h"
#include "file_edit.h"
#include "progress.h"
#include "table_printer.h"
#include <quillomar/typed_dataset/quillomar.h>

#ifndef QUILLOMAR_VERSION
#define QUILLOMAR_VERSION "unknown"
#endif

namespace quillomar_tool {
namespace {

using Client = My::Quillomar::clientRow;

struct Io {
  std::ostream& out;
  std::ostream& err;
};

struct Command {
  std::string_view name;
  std::string_view usage;    // after "quillomar "
  std::string_view summary;  // one line for the overview
  std::string_view details;  // the rest of the command's help
  std::vector<OptionSpec> options;
  size_t min_operands;
  size_t max_operands;
  std::function<int(const ParsedArgs&, Io&)> run;
};

// How messages name an input or an output file ("-" is a standard stream).
std::string ShownPath(const std::string& path) { return path == "-" ? "standard input" : Printable(path); }
std::string ShownOutput(const std::string& path) { return path == "-" ? "standard output" : Printable(path); }

// message with "NAME: " in front, unless it starts so already.
std::string AboutFile(const std::string& shown, const std::string& message) {
  const std::string prefix = shown + ": ";
  return message.rfind(prefix, 0) == 0 ? message : prefix + message;
}

// Runs f, putting the file's shown name in front of any data error's message.
template <class F>
auto ForFile(const std::string& shown, F f) -> decltype(f()) {
  try {
    return f();
  } catch (const UsageError&) {
    throw;
  } catch (const DataError& e) {
    throw DataError(AboutFile(shown, e.what()));
  } catch (const dataset::Exception& e) {
    throw DataError(AboutFile(shown, e.what()));
  }
}

LoadedClients LoadFile(const std::string& path) {
  return ForFile(ShownPath(path), [&] {
    const std::string text = ReadInput(path, kMaxInputBytes);
    Busy busy("reading the clients of " + ShownPath(path));
    return LoadClients(text);
  });
}

// SaveClients with a busy line on a terminal.
std::string Saved(const dataset::DataSet& set, bool with_schema) {
  Busy busy("writing XML");
  return SaveClients(set, with_schema);
}

// The row with that id, found as the data set finds keys; DataError when there is none.
dataset::Ref<Client> FindClient(const My::Quillomar& set, const std::string& id, const std::string& path) {
  dataset::Ref<Client> row = set.get_client()->FindByclientid(dataset::String(id));
  if (!row) throw DataError(ShownPath(path) + ": no client has the id '" + Printable(id) + "'");
  return row;
}

std::string Plural(int64_t n, std::string_view one) {
  return std::to_string(n) + " " + std::string(one) + (n == 1 ? "" : "s");
}

// --- The commands ---

int CmdDemo(const ParsedArgs&, Io& io) { return RunDemo(io.out); }

int CmdSchema(const ParsedArgs&, Io& io) {
  const My::Quillomar set;
  io.out << set.GetXmlSchema();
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
  LoadedClients file = LoadFile(path);
  io.out << ShownPath(path) << ": " << Plural(file.set->get_client()->get_Count(), "client")
         << (file.inline_schema ? " (the inline schema agrees with the client schema)" : "") << "\n";
  return 0;
}

int CmdList(const ParsedArgs& args, Io& io) {
  const std::string& path = args.operands[0];
  std::optional<uint64_t> limit;
  if (const std::string* l = args.Value("limit")) limit = ParseCount(*l, "--limit", UINT32_MAX);
  LoadedClients file = LoadFile(path);
  const My::Quillomar::clientDataTable* clients = file.set->get_client();

  std::vector<TextTable::Column> columns;
  for (const ClientField& f : ClientFields())
    columns.push_back(
        {std::string(f.name), f.kind == FieldKind::Int32 ? TextTable::Align::Right : TextTable::Align::Left});
  TextTable table(std::move(columns));
  for (Client* row : *clients) {
    if (limit && table.RowCount() >= *limit) break;
    std::vector<std::string> cells;
    for (const ClientField& f : ClientFields()) cells.push_back(FormatValue(row->get_Item(f.name)));
    table.AddRow(std::move(cells));
  }
  table.Print(io.out);
  const int64_t total = clients->get_Count();
  if (static_cast<int64_t>(table.RowCount()) < total)
    io.out << "(" << table.RowCount() << " of " << Plural(total, "client") << " shown)\n";
  else
    io.out << "(" << Plural(total, "client") << ")\n";
  return 0;
}

int CmdFind(const ParsedArgs& args, Io& io) {
  const std::string& path = args.operands[0];
  LoadedClients file = LoadFile(path);
  dataset::Ref<Client> row = FindClient(*file.set, args.operands[1], path);
  size_t width = 0;
  for (const ClientField& f : ClientFields()) width = std::max(width, f.name.size());
  for (const ClientField& f : ClientFields())
    io.out << f.name << std::string(width - f.name.size() + 2, ' ') << Printable(FormatValue(row->get_Item(f.name)))
           << "\n";
  return 0;
}

// Loads the file's content, applies change to its data set, and returns the new content in the
// same form (schema inline or not).
std::string ChangeContent(const std::string& old, const std::function<void(My::Quillomar&)>& change) {
  LoadedClients file = [&] {
    Busy busy("reading the clients");
    return LoadClients(old);
  }();
  change(*file.set);
  return Saved(*file.set, file.inline_schema);
}

int CmdAdd(const ParsedArgs& args, Io& io) {
  const std::string& path = args.operands[0];
  std::vector<std::string> missing;
  for (const ClientField& f : ClientFields())
    if (!args.Value(f.name)) missing.push_back("--" + std::string(f.name));
  if (!missing.empty()) {
    std::string list;
    for (const std::string& m : missing) list += (list.empty() ? "" : " ") + m;
    throw UsageError("add needs all eleven fields; missing: " + list);
  }
  // Every value is checked before the file is touched.
  std::map<std::string_view, dataset::Object> v;
  for (const ClientField& f : ClientFields()) v[f.name] = ParseFieldValue(f, *args.Value(f.name));
  int64_t count = 0;
  ForFile(ShownPath(path), [&] {
    EditFile(path, [&](const std::string& old) {
      return ChangeContent(old, [&](My::Quillomar& set) {
        auto* clients = set.get_client();
        clients->AddclientRow(
            dataset::Cast<dataset::String>(v["clientid"]), dataset::Cast<dataset::String>(v["clientname"]),
            dataset::Cast<dataset::String>(v["clientsex"]), dataset::Cast<int32_t>(v["clientage"]),
            dataset::Cast<dataset::String>(v["clientdef"]), dataset::Cast<dataset::String>(v["clienttel"]),
            dataset::Cast<dataset::DateTime>(v["clientlog"]), dataset::Cast<dataset::String>(v["clientlei"]),
            dataset::Cast<int32_t>(v["clientbooknum"]), dataset::Cast<int32_t>(v["clientmoney"]),
            dataset::Cast<int32_t>(v["clientdely"]));
        count = clients->get_Count();
      });
    });
  });
  io.out << "added " << Printable(*args.Value("clientid")) << " (" << Plural(count, "client") << ")\n";
  return 0;
}

int CmdSet(const ParsedArgs& args, Io& io) {
  const std::string& path = args.operands[0];
  const std::string& id = args.operands[1];
  std::vector<std::pair<const ClientField*, dataset::Object>> changes;
  for (size_t i = 2; i < args.operands.size(); ++i) {
    const std::string& word = args.operands[i];
    const size_t eq = word.find('=');
    if (eq == std::string::npos) throw UsageError("'" + Printable(word) + "' is not FIELD=VALUE");
    const ClientField* field = FindClientField(std::string_view(word).substr(0, eq));
    if (field == nullptr)
      throw UsageError("unknown field '" + Printable(word.substr(0, eq)) + "' (the fields: " + ClientFieldNames() +
                       ")");
    for (const auto& c : changes)
      if (c.first == field) throw UsageError("the field " + std::string(field->name) + " is given twice");
    changes.emplace_back(field, ParseFieldValue(*field, std::string_view(word).substr(eq + 1)));
  }
  ForFile(ShownPath(path), [&] {
    EditFile(path, [&](const std::string& old) {
      return ChangeContent(old, [&](My::Quillomar& set) {
        dataset::Ref<Client> row = FindClient(set, id, path);
        for (const auto& [field, value] : changes) row->set_Item(field->name, value);
      });
    });
  });
  std::string names;
  for (const auto& c : changes) names += (names.empty() ? "" : ", ") + std::string(c.first->name);
  io.out << "changed " << Printable(id) << ": " << names << "\n";
  return 0;
}

int CmdRemove(const ParsedArgs& args, Io& io) {
  const std::string& path = args.operands[0];
  const std::string& id = args.operands[1];
  int64_t count = 0;
  ForFile(ShownPath(path), [&] {
    EditFile(path, [&](const std::string& old) {
      return ChangeContent(old, [&](My::Quillomar& set) {
        dataset::Ref<Client> row = FindClient(set, id, path);
        set.get_client()->RemoveclientRow(row.get());
        count = set.get_client()->get_Count();
      });
    });
  });
  io.out << "removed " << Printable(id) << " (" << Plural(count, "client") << " left)\n";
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
  CheckBinaryOutput(out);
  LoadedClients file = LoadFile(in);
  const std::vector<uint8_t> bytes = ForFile(ShownPath(in), [&] { return PackClients(*file.set); });
  ForFile(ShownOutput(out),
          [&] { WriteOutput(out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())); });
  if (out != "-")
    io.out << "packed " << Plural(file.set->get_client()->get_Count(), "client") << " into " << Printable(out) << " ("
           << bytes.size() << " bytes)\n";
  return 0;
}

int CmdUnpack(const ParsedArgs& args, Io& io) {
  const std::string& in = args.operands[0];
  const std::string& out = args.operands[1];
  const std::string bytes = ForFile(ShownPath(in), [&] { return ReadInput(in, kMaxInputBytes); });
  std::unique_ptr<My::Quillomar> set = ForFile(ShownPath(in), [&] {
    return UnpackClients(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  });
  const std::string xml = Saved(*set, args.Has("with-schema"));
  ForFile(ShownOutput(out), [&] { WriteOutput(out, xml); });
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

int CmdImport(const ParsedArgs& args, Io& io) {
  const std::string* from = args.Value("from");
  if (!from) throw UsageError("import needs --from");
  if (!dataset::db::Connection::IsDatabaseUri(*from))
    throw UsageError("--from takes a database URI (sqlite:PATH or postgresql://...)");
  ForFile(ShownOutput(args.operands[0]), [&] { ImportClients(args.operands[0], *from, io.out); });
  return 0;
}

// --- The command table and help ---

std::vector<OptionSpec> WithHelp(std::vector<OptionSpec> options) {
  options.push_back({"help", false});
  return options;
}

std::vector<OptionSpec> AddOptions() {
  std::vector<OptionSpec> options;
  for (const ClientField& f : ClientFields()) options.push_back({f.name, true});
  return WithHelp(std::move(options));
}

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"demo", "demo", "walk through a typical request, step by step",
       "Makes a data set, adds clients, finds one in other letter case, prints the four typed row events,\n"
       "changes and deletes rows, writes the schema and the data as XML and reads them back, makes a\n"
       "serialization record, turns it into bytes, rebuilds the data set and shows that nothing changed.\n",
       WithHelp({}), 0, 0, CmdDemo},
      {"schema", "schema", "print the XML Schema of the data set",
       "Prints the XML Schema document of a new Quillomar: its settings, the table \"client\" with its\n"
       "eleven columns, and the primary key.\n",
       WithHelp({}), 0, 0, CmdSchema},
      {"generate", "generate N [--with-schema]", "print the XML of N generated clients",
       "Prints a client file holding rows 0 to N-1 of the benchmark workload (bench/WORKLOAD.md).\n"
       "N is at most 10000000.\n\n"
       "options:\n"
       "  --with-schema   put the XML Schema inline, as the first child of the root element\n",
       WithHelp({{"with-schema", false}}), 1, 1, CmdGenerate},
      {"check", "check FILE", "check a client file and count its clients",
       "Reads FILE ('-': standard input) under the data set's own schema and prints the number of\n"
       "clients. A schema inline in the document must agree with the data set's (settings, table,\n"
       "columns, key). A refused file is reported with its line, the client and the field concerned.\n",
       WithHelp({}), 1, 1, CmdCheck},
      {"list", "list FILE [--limit N]", "print the clients as a table",
       "Prints the clients of FILE ('-': standard input) as an aligned table, in file order.\n\n"
       "options:\n"
       "  --limit N   print at most N clients\n",
       WithHelp({{"limit", true}}), 1, 1, CmdList},
      {"find", "find FILE ID", "print one client, found ignoring letter case",
       "Prints the fields of the client whose clientid is ID, compared as the data set compares keys\n"
       "(ignoring letter case under zh-CN). Exit status 1 when there is none.\n",
       WithHelp({}), 2, 2, CmdFind},
      {"add", "add FILE --clientid V --clientname V ... (all eleven fields)", "add a client to a file",
       "Adds one client to FILE. Every field is required: --clientid, --clientname, --clientsex,\n"
       "--clientage, --clientdef, --clienttel, --clientlog, --clientlei, --clientbooknum,\n"
       "--clientmoney, --clientdely. Whole numbers for clientage, clientbooknum, clientmoney and\n"
       "clientdely; a date and time such as 2024-03-01T09:30:00 for clientlog.\n\n"
       "The file is replaced atomically under a lock (FILE.lock), so concurrent edits all land; a refused\n"
       "change (a bad value, a repeated id) leaves it exactly as it was.\n",
       AddOptions(), 1, 1, CmdAdd},
      {"set", "set FILE ID FIELD=VALUE...", "change fields of a client",
       "Changes the named fields of the client whose clientid is ID (found ignoring letter case).\n"
       "Fields: clientid, clientname, clientsex, clientage, clientdef, clienttel, clientlog, clientlei,\n"
       "clientbooknum, clientmoney, clientdely. Replaced atomically under a lock, as add.\n",
       WithHelp({}), 3, SIZE_MAX, CmdSet},
      {"remove", "remove FILE ID", "remove a client from a file",
       "Removes the client whose clientid is ID (found ignoring letter case). Replaced atomically under\n"
       "a lock, as add.\n",
       WithHelp({}), 2, 2, CmdRemove},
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
      {"import", "import FILE --from URI", "add a database's clients to a file",
       "Adds the clients of the table \"client\" of the database URI (sqlite:PATH or postgresql://...)\n"
       "to FILE, made when missing. All or nothing: a clientid the file already has refuses the import\n"
       "and leaves the file as it was. The file is replaced atomically under a lock, as add.\n",
       WithHelp({{"from", true}}), 1, 1, CmdImport},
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
  for (const Command& c : Commands())
    out << "  " << c.name << std::string(10 - c.name.size(), ' ') << c.summary << "\n";
  out << "\n'quillomar COMMAND --help' describes a command; 'quillomar --version' prints the version.\n"
         "Exit status: 0 done, 1 the data was refused, 2 the command line is wrong.\n";
}

void PrintHelp(const Command& c, std::ostream& out) {
  out << "usage: quillomar " << c.usage << "\n\n" << c.summary << ".\n\n" << c.details;
}

// Prints a data error as one "quillomar: " line, made safe for a terminal (a line end inside it, as in
// quoted text, shows as "\n").
void Report(std::ostream& err, std::string_view message) { err << "quillomar: " << Printable(message) << "\n"; }

// Prints a usage message, one "quillomar: " line per line of it, made safe for a terminal.
void ReportUsage(std::ostream& err, std::string_view message) {
  size_t start = 0;
  for (;;) {
    const size_t nl = message.find('\n', start);
    err << "quillomar: " << Printable(message.substr(start, nl == std::string_view::npos ? nl : nl - start)) << "\n";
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
  int status;
  try {
    status = RunCommand(words, io);
  } catch (const UsageError& e) {
    ReportUsage(err, e.what());
    return 2;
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
  out.flush();
  if (!out) {
    Report(err, "cannot write to standard output");
    return 1;
  }
  return status;
}

}  // namespace quillomar_tool
