// The framework's error hierarchy. Every error the framework raises derives from dataset::Exception,
// which derives from std::exception; messages name the table, column, value or position involved.
//
//   try { table->Rows().Add(row); }
//   catch (const dataset::ConstraintException& e) { std::cerr << e.what(); }
//
// Tests and callers should catch by kind, never match on the wording.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace dataset {

// Root of every framework error. Copyable; what() stays valid while the object lives.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

// A value is not of the type asked for (type-tested conversion).
class InvalidCastException : public Exception {
  using Exception::Exception;
};
// A null reference was unwrapped into a value type, or dereferenced.
class NullReferenceException : public Exception {
  using Exception::Exception;
};
// A position outside a collection.
class IndexOutOfRangeException : public Exception {
  using Exception::Exception;
};
// A bad argument.
class ArgumentException : public Exception {
  using Exception::Exception;
};
class ArgumentNullException : public ArgumentException {
  using ArgumentException::ArgumentException;
};
class ArgumentOutOfRangeException : public ArgumentException {
  using ArgumentException::ArgumentException;
};
// A text that does not have the expected form (numbers, date-times).
class FormatException : public Exception {
  using Exception::Exception;
};
// An operation that is not valid in the object's current state.
class InvalidOperationException : public Exception {
  using Exception::Exception;
};
// A culture name that names no known culture.
class CultureNotFoundException : public ArgumentException {
  using ArgumentException::ArgumentException;
};

// Data errors: the data-set framework's own rules.
class DataException : public Exception {
  using Exception::Exception;
};
// A unique key repeated, a foreign key broken, a constraint that cannot be added or removed.
class ConstraintException : public DataException {
  using DataException::DataException;
};
// The null marker in a column that refuses it.
class NoNullAllowedException : public DataException {
  using DataException::DataException;
};
// A name that is already taken in a collection.
class DuplicateNameException : public DataException {
  using DataException::DataException;
};
// A row, column or table used with a table or data set it does not belong to.
class RowNotInTableException : public DataException {
  using DataException::DataException;
};
// A field read or written on a row that is deleted.
class DeletedRowInaccessibleException : public DataException {
  using DataException::DataException;
};
// A row version (such as the original values of an added row) that does not exist.
class VersionNotFoundException : public DataException {
  using DataException::DataException;
};
// A name, table or column that is missing where a merge or read requires it.
class MissingSchemaException : public DataException {
  using DataException::DataException;
};

// Unreadable or unwritable XML. Line and position are 1-based; 0 means unknown.
class XmlException : public Exception {
 public:
  explicit XmlException(std::string message, int64_t line = 0, int64_t position = 0)
      : Exception(Compose(message, line, position)), line_(line), position_(position) {}
  int64_t LineNumber() const noexcept { return line_; }
  int64_t LinePosition() const noexcept { return position_; }

 private:
  static std::string Compose(const std::string& m, int64_t line, int64_t pos) {
    if (line <= 0) return m;
    return m + " (line " + std::to_string(line) + ", position " + std::to_string(pos) + ")";
  }
  int64_t line_;
  int64_t position_;
};
// An XML Schema that is malformed or that the framework cannot represent.
class XmlSchemaException : public XmlException {
  using XmlException::XmlException;
};
// A serialization record that is malformed, truncated, or lacks an entry.
class SerializationException : public Exception {
  using Exception::Exception;
};

}  // namespace dataset
