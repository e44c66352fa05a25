#pragma once

// The store's operations on the `extension_approvals` table: the user's
// answer, per browser extension origin, to "may this extension use the
// program?". Firefox gives every install of an extension an origin of its
// own (moz-extension://<uuid>), so the program cannot know its own
// extension there in advance and asks the user once per install.

#include <string>
#include <vector>

#include "core/store/persistence.hpp"
#include "types/core_error.hpp"
#include "types/time_text.hpp"

namespace velmora {

struct ExtensionApproval {
  std::string origin;   // "moz-extension://<uuid>", lower case
  std::string browser;  // the name the notice showed, "Firefox 153"
  bool allowed = false;
  UtcTime decided_at{};
  UtcTime asked_at{};  // when the install first asked

  bool operator==(const ExtensionApproval&) const = default;
};

// Every answer, in origin order.
CoreResult<std::vector<ExtensionApproval>> list_extension_approvals(Persistence& store);

// Inserts or replaces the answer for its origin.
CoreStatus save_extension_approval(Persistence& store, const ExtensionApproval& approval);

}  // namespace velmora
