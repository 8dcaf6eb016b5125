// The two database drivers behind Connection::Open. Internal to the database layer.
#pragma once

#include <memory>
#include <string>

#include <quillomar/framework_contract/database/connection.h>

namespace dataset::db::internal {

// path: a file name or ":memory:". name: the redacted URI, for messages.
std::unique_ptr<Connection> OpenSqlite(const std::string& path, std::string name);
// uri: a libpq connection URI.
std::unique_ptr<Connection> OpenPostgres(const std::string& uri, std::string name);

// message with every occurrence of a password that uri carries replaced by "***" (a client library
// may quote a part of the URI it cannot read).
std::string ScrubPasswords(std::string message, std::string_view uri);

// Refuses text that holds a NUL character (ArgumentException naming the parameter).
void CheckNoNul(std::string_view text, int32_t index);

}  // namespace dataset::db::internal
