/*
 * Header names are matched without regard to ASCII case but stored as given, in a plain list
 * searched from the front. Requests may hold a name several times, while set_header keeps answers
 * from gaining a second entry. The answer builders at the end go through it for their content
 * type.
 */
#include "apps/desktop/server/http_exchange.hpp"

#include "types/ascii_text.hpp"

#include <algorithm>

namespace velmora {

// The view points into headers, so it lasts only until that list changes.
std::optional<std::string_view> ServerRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_ascii_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::size_t ServerRequest::header_count(std::string_view name) const {
  return static_cast<std::size_t>(std::count_if(
      headers.begin(), headers.end(),
      [&](const auto& field) { return equals_ignoring_ascii_case(field.first, name); }));
}

std::string_view ServerRequest::path() const {
  std::string_view view(target);
  // Without a "?" find gives npos and substr returns the whole target; "/a?b=1" gives "/a".
  return view.substr(0, view.find('?'));
}

void ServerAnswer::set_header(std::string name, std::string value) {
  for (auto& field : headers) {
    if (equals_ignoring_ascii_case(field.first, name)) {
      // The first match keeps its place and spelling; only its value changes.
      field.second = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string_view> ServerAnswer::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_ascii_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

ServerAnswer text_answer(unsigned status, std::string body) {
  ServerAnswer answer;
  answer.status = status;
  answer.set_header("content-type", text_plain_utf8);
  answer.body = std::move(body);
  return answer;
}

ServerAnswer json_answer(std::string body) {
  ServerAnswer answer;
  answer.set_header("content-type", application_json);
  answer.body = std::move(body);
  return answer;
}

ServerAnswer empty_answer(unsigned status) {
  ServerAnswer answer;
  answer.status = status;
  return answer;
}

}  // namespace velmora
