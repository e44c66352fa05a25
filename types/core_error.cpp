/*
 * Builds CoreError values and turns them into text. The named constructors go through three
 * private helpers that fill the kind plus a description, an id or nothing, and the two with more
 * details add them afterwards. The two switches then read the kind, and the message switch prints
 * fields that the matching constructor filled, so a new kind needs a constructor and a case in
 * both.
 */
#include "types/core_error.hpp"

#include <fmt/format.h>

namespace velmora {

namespace {

// Fields other than kind and text keep their defaults. That matters for comparison, since
// CoreError's defaulted operator== looks at the id, status, domain and url too.
CoreError with_text(CoreErrorKind kind, std::string text) {
  CoreError error;
  error.kind = kind;
  error.text = std::move(text);
  return error;
}

CoreError with_id(CoreErrorKind kind, Uuid id) {
  CoreError error;
  error.kind = kind;
  error.id = id;
  return error;
}

// For kinds whose message is a fixed sentence, and as the starting point for
// authentication_required, which fills its own fields.
CoreError bare(CoreErrorKind kind) {
  CoreError error;
  error.kind = kind;
  return error;
}

}  // namespace

CoreError CoreError::network(std::string description) {
  return with_text(CoreErrorKind::NetworkError, std::move(description));
}
CoreError CoreError::io(std::string description) {
  return with_text(CoreErrorKind::IoError, std::move(description));
}
CoreError CoreError::download_not_found(Uuid id) {
  return with_id(CoreErrorKind::DownloadNotFound, id);
}
CoreError CoreError::invalid_url(std::string description) {
  return with_text(CoreErrorKind::InvalidUrl, std::move(description));
}
CoreError CoreError::resume_not_supported() {
  return bare(CoreErrorKind::ResumeNotSupported);
}
CoreError CoreError::database(std::string description) {
  return with_text(CoreErrorKind::DatabaseError, std::move(description));
}
CoreError CoreError::download_cancelled() {
  return bare(CoreErrorKind::DownloadCancelled);
}
CoreError CoreError::download_paused() {
  return bare(CoreErrorKind::DownloadPaused);
}
CoreError CoreError::invalid_operation(std::string description) {
  return with_text(CoreErrorKind::InvalidOperation, std::move(description));
}
CoreError CoreError::serialization(std::string description) {
  return with_text(CoreErrorKind::SerializationError, std::move(description));
}
CoreError CoreError::download_exists(Uuid id) {
  return with_id(CoreErrorKind::DownloadExists, id);
}
CoreError CoreError::server(std::uint16_t status, std::string message) {
  // The message travels in text, so server(404, "gone") reads as "Server error: 404 - gone".
  CoreError error = with_text(CoreErrorKind::ServerError, std::move(message));
  error.status = status;
  return error;
}
CoreError CoreError::authentication_required(std::string domain, std::string url,
                                             std::uint16_t status) {
  // The text field stays empty here. The url is kept for callers but is left out of the message,
  // which names the domain and the status.
  CoreError error = bare(CoreErrorKind::AuthenticationRequired);
  error.domain = std::move(domain);
  error.url = std::move(url);
  error.status = status;
  return error;
}
CoreError CoreError::timeout() {
  return bare(CoreErrorKind::Timeout);
}
CoreError CoreError::unknown(std::string description) {
  return with_text(CoreErrorKind::UnknownError, std::move(description));
}
CoreError CoreError::file_changed(std::string description) {
  return with_text(CoreErrorKind::FileChanged, std::move(description));
}
CoreError CoreError::bad_response(std::string description) {
  return with_text(CoreErrorKind::BadResponse, std::move(description));
}

std::string core_error_message(const CoreError& error) {
  // There is no default label, so compilers that check enum switches can point out a kind without
  // a case.
  switch (error.kind) {
    case CoreErrorKind::NetworkError:
      return fmt::format("Network error: {}", error.text);
    case CoreErrorKind::IoError:
      return fmt::format("IO error: {}", error.text);
    case CoreErrorKind::DownloadNotFound:
      return fmt::format("Download not found: {}", uuid_text(error.id));
    case CoreErrorKind::InvalidUrl:
      return fmt::format("Invalid URL: {}", error.text);
    case CoreErrorKind::ResumeNotSupported:
      return "Resume not supported for this download";
    case CoreErrorKind::DatabaseError:
      return fmt::format("Database error: {}", error.text);
    case CoreErrorKind::DownloadCancelled:
      return "Download was cancelled";
    case CoreErrorKind::DownloadPaused:
      return "Download was paused";
    case CoreErrorKind::InvalidOperation:
      return fmt::format("Invalid operation: {}", error.text);
    case CoreErrorKind::SerializationError:
      return fmt::format("Serialization error: {}", error.text);
    case CoreErrorKind::DownloadExists:
      return fmt::format("Download already exists: {}", uuid_text(error.id));
    case CoreErrorKind::ServerError:
      return fmt::format("Server error: {} - {}", error.status, error.text);
    case CoreErrorKind::AuthenticationRequired:
      return fmt::format("Authentication required for {} (HTTP {})", error.domain, error.status);
    case CoreErrorKind::Timeout:
      return "Timeout";
    case CoreErrorKind::UnknownError:
      return fmt::format("Unknown error: {}", error.text);
    case CoreErrorKind::FileChanged:
      return fmt::format("The file changed on the server: {}", error.text);
    case CoreErrorKind::BadResponse:
      return fmt::format("The server's answer cannot be used: {}", error.text);
  }
  // Reached when kind holds a value outside the enumerators, which a cast can produce. Without
  // this return, control would run off the end of a non-void function, which is undefined
  // behaviour.
  return fmt::format("Unknown error: {}", error.text);
}

// Returns string literals, which live as long as the program, so the caller frees nothing. The
// names are chosen by case and not by position, so reordering the enum cannot shift them.
const char* core_error_kind_name(CoreErrorKind kind) {
  switch (kind) {
    case CoreErrorKind::NetworkError:
      return "NetworkError";
    case CoreErrorKind::IoError:
      return "IoError";
    case CoreErrorKind::DownloadNotFound:
      return "DownloadNotFound";
    case CoreErrorKind::InvalidUrl:
      return "InvalidUrl";
    case CoreErrorKind::ResumeNotSupported:
      return "ResumeNotSupported";
    case CoreErrorKind::DatabaseError:
      return "DatabaseError";
    case CoreErrorKind::DownloadCancelled:
      return "DownloadCancelled";
    case CoreErrorKind::DownloadPaused:
      return "DownloadPaused";
    case CoreErrorKind::InvalidOperation:
      return "InvalidOperation";
    case CoreErrorKind::SerializationError:
      return "SerializationError";
    case CoreErrorKind::DownloadExists:
      return "DownloadExists";
    case CoreErrorKind::ServerError:
      return "ServerError";
    case CoreErrorKind::AuthenticationRequired:
      return "AuthenticationRequired";
    case CoreErrorKind::Timeout:
      return "Timeout";
    case CoreErrorKind::UnknownError:
      return "UnknownError";
    case CoreErrorKind::FileChanged:
      return "FileChanged";
    case CoreErrorKind::BadResponse:
      return "BadResponse";
  }
  // The same fallback as in core_error_message: a value outside the enumerators is named as
  // unknown.
  return "UnknownError";
}

}  // namespace velmora
