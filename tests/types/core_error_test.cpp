/*
 * Pins the text that core_error_message gives for errors built by the CoreError functions, and the
 * fields that an authentication error carries. Each row pairs a built error with its whole
 * message, so a changed word or prefix fails here.
 */
#include "types/core_error.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(CoreError, EachVariantHasItsMessage) {
  // The id goes in with upper case letters and the messages expect lower case ones, so the rows
  // with an id also show that it is written in one form however it was typed.
  const Uuid id = *parse_uuid("67E55044-10B1-426F-9247-BB680E5FE0C8");
  struct Case {
    CoreError error;
    const char* message;
  };
  const Case cases[] = {
      {CoreError::network("connection refused"), "Network error: connection refused"},
      {CoreError::io("No such file or directory"), "IO error: No such file or directory"},
      {CoreError::download_not_found(id),
       "Download not found: 67e55044-10b1-426f-9247-bb680e5fe0c8"},
      {CoreError::invalid_url("nope"), "Invalid URL: nope"},
      {CoreError::resume_not_supported(), "Resume not supported for this download"},
      {CoreError::database("locked"), "Database error: locked"},
      {CoreError::download_cancelled(), "Download was cancelled"},
      {CoreError::download_paused(), "Download was paused"},
      {CoreError::invalid_operation("busy"), "Invalid operation: busy"},
      {CoreError::serialization("bad"), "Serialization error: bad"},
      {CoreError::download_exists(id),
       "Download already exists: 67e55044-10b1-426f-9247-bb680e5fe0c8"},
      {CoreError::server(503, "Failed to download segment 2"),
       "Server error: 503 - Failed to download segment 2"},
      {CoreError::authentication_required("files.example.com", "https://files.example.com/a", 401),
       "Authentication required for files.example.com (HTTP 401)"},
      {CoreError::timeout(), "Timeout"},
      {CoreError::unknown("odd row"), "Unknown error: odd row"},
      {CoreError::file_changed("it is now 5 bytes, it was 4 bytes when the download began"),
       "The file changed on the server: it is now 5 bytes, it was 4 bytes when the download "
       "began"},
      {CoreError::bad_response("its headers were too large"),
       "The server's answer cannot be used: its headers were too large"},
  };
  for (const auto& c : cases) {
    // The rows have no label, so the name of the error's kind tells which one failed.
    SCOPED_TRACE(core_error_kind_name(c.error.kind));
    EXPECT_EQ(core_error_message(c.error), c.message);
  }
}

// The address stays in the url field for code that needs it, while the message must not contain
// it: the path holds the word "secret", and finding that word in the text fails the test.
TEST(CoreError, AuthenticationRequiredCarriesTheAddressWithoutShowingIt) {
  const auto error = CoreError::authentication_required("h", "https://h/secret", 403);
  EXPECT_EQ(error.kind, CoreErrorKind::AuthenticationRequired);
  EXPECT_EQ(error.url, "https://h/secret");
  EXPECT_EQ(error.status, 403);
  EXPECT_EQ(core_error_message(error).find("secret"), std::string::npos);
}

}  // namespace
}  // namespace velmora
