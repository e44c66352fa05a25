#pragma once

// The engine's one error type. What users see of any failure is
// core_error_message(); where a failure must outlive the call (a record's
// `error`, an event, a command's answer) that text travels instead.

#include <cstdint>
#include <string>

#include "types/result.hpp"
#include "types/uuid.hpp"

namespace velmora {

enum class CoreErrorKind {
  NetworkError,
  IoError,
  DownloadNotFound,
  InvalidUrl,
  ResumeNotSupported,
  DatabaseError,
  DownloadCancelled,
  DownloadPaused,
  InvalidOperation,
  SerializationError,
  DownloadExists,
  ServerError,
  AuthenticationRequired,
  Timeout,
  UnknownError,
  // Not in the order of the others: added later, so the older variants
  // keep their places.
  FileChanged,
  BadResponse,
};

struct CoreError {
  CoreErrorKind kind = CoreErrorKind::UnknownError;
  // The description of the variants that carry text; the message of ServerError.
  std::string text;
  // DownloadNotFound and DownloadExists.
  Uuid id{};
  // ServerError and AuthenticationRequired.
  std::uint16_t status = 0;
  // AuthenticationRequired: the refused address's host and the address.
  std::string domain;
  std::string url;

  static CoreError network(std::string description);
  static CoreError io(std::string description);
  static CoreError download_not_found(Uuid id);
  static CoreError invalid_url(std::string description);
  static CoreError resume_not_supported();
  static CoreError database(std::string description);
  static CoreError download_cancelled();
  static CoreError download_paused();
  static CoreError invalid_operation(std::string description);
  static CoreError serialization(std::string description);
  static CoreError download_exists(Uuid id);
  static CoreError server(std::uint16_t status, std::string message);
  static CoreError authentication_required(std::string domain, std::string url,
                                           std::uint16_t status);
  static CoreError timeout();
  static CoreError unknown(std::string description);
  // The file on the server is no longer the one whose bytes are on disk;
  // `description` says how it differs and what a retry does.
  static CoreError file_changed(std::string description);
  // An answer the engine cannot use whatever its status: `description`
  // says what is wrong with it ("its headers were too large").
  static CoreError bad_response(std::string description);

  bool operator==(const CoreError&) const = default;
};

// The text every caller shows, e.g. "Server error: 503 - Failed to download
// segment 2" or "Authentication required for example.com (HTTP 401)". Only
// an answer whose status was not accepted is a "Server error"; a changed
// file and an unusable answer say so in words.
std::string core_error_message(const CoreError& error);

// The variant's name, "NetworkError" to "UnknownError", for logs and tests.
const char* core_error_kind_name(CoreErrorKind kind);

template <typename T>
using CoreResult = Result<T, CoreError>;
using CoreStatus = Status<CoreError>;

}  // namespace velmora
