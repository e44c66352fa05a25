import { describe, expect, it } from "vitest";
import { holdState, type HoldState, type ReportedState } from "../src/background/hold-state";

// What each browser reports of a download the extension holds, and of one
// the user ended. Measured in the real browsers (the display checks print
// it): Chromium 156 holds a download "in_progress", paused, and reports the
// cancel of a held one as "interrupted", USER_CANCELED, still paused, unable
// to resume; Firefox 153 reports its pause as "interrupted", USER_CANCELED,
// paused. Only Firefox names a cookie store on its downloads.
const firefox = { cookieStoreId: "firefox-default" };

describe("a held download's state, as each browser reports it", () => {
  it.each<[string, ReportedState, HoldState]>([
    ["Chromium, running before the pause took", { state: "in_progress", paused: false }, "running"],
    ["Chromium, paused by the extension", { state: "in_progress", paused: true }, "held"],
    ["Chromium, cancelled in its list or by the API, still marked paused", { state: "interrupted", paused: true, error: "USER_CANCELED" }, "cancelled"],
    ["Chromium, cancelled while running", { state: "interrupted", paused: false, error: "USER_CANCELED" }, "cancelled"],
    ["Chromium, failed on the network", { state: "interrupted", paused: false, error: "NETWORK_FAILED" }, "failed"],
    ["Chromium, ended by the browser's exit", { state: "interrupted", paused: false, error: "USER_SHUTDOWN" }, "failed"],
    ["Chromium, completed though paused", { state: "complete", paused: true }, "complete"],
    ["Firefox, running before the pause took", { ...firefox, state: "in_progress", paused: false }, "running"],
    ["Firefox, paused with part of the file kept", { ...firefox, state: "interrupted", paused: true, error: "USER_CANCELED" }, "held"],
    ["Firefox, paused before any byte was kept", { ...firefox, state: "interrupted", paused: false, error: "USER_CANCELED" }, "held"],
    ["Firefox, failed on the network", { ...firefox, state: "interrupted", paused: false, error: "NETWORK_FAILED" }, "failed"],
    ["Firefox, complete", { ...firefox, state: "complete", paused: false }, "complete"],
  ])("%s", (_name, reported, expected) => {
    expect(holdState(reported)).toBe(expected);
  });
});
