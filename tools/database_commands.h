// The tool's commands that exchange clients with a database: export FILE --to URI and
// import FILE --from URI.
//
//   quillomar_tool::ExportClients("clients.xml", "sqlite:clients.db", false, std::cout);
//   quillomar_tool::ImportClients("copy.xml", "postgresql://app@/shop?host=/run/postgresql",
//                                 std::chrono::seconds(30), std::cout);
//
// URIs: sqlite:PATH, sqlite::memory:, postgresql://... (libpq's URI syntax); a password in the URI
// never appears in a message.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

namespace quillomar_tool {

// Writes the clients of the client file path into the database table "client", creating the
// table when it is missing, in one transaction that holds a lock against other exports of the same
// database. A table that already holds rows is refused (DataError) unless replace, which deletes
// them first. Reports the count on out. DataError / the framework's errors otherwise.
void ExportClients(const std::string& path, const std::string& uri, bool replace, std::ostream& out);

// Adds the clients of the database table "client" to the client file path (made when missing), all
// or nothing: a clientid the file already has (ignoring letter case) refuses the whole import and
// leaves the file as it was. Reports the count on out.
void ImportClients(const std::string& path, const std::string& uri, std::chrono::seconds wait, std::ostream& out);

}  // namespace quillomar_tool
