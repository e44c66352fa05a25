import { ext } from "../shared/ext";

const runningColor = "#2563eb";
const streamsColor = "#059669";
const absentColor = "#9ca3af";

// Elsewhere than a tab with streams: the program's active downloads, or a
// grey mark when the program is not running.
export async function showGlobalBadge(running: boolean, active: number): Promise<void> {
  const action = ext.action;
  await action.setBadgeBackgroundColor({ color: running ? runningColor : absentColor });
  await action.setBadgeText({ text: running ? (active > 0 ? String(active) : "") : "–" });
  await action.setTitle({
    title: running ? ext.i18n.getMessage("extName") : ext.i18n.getMessage("badgeNotRunning"),
  });
}

// A tab with streams shows their count; null hands the tab back to the
// global badge.
export async function showTabBadge(tabId: number, streams: number, running: boolean): Promise<void> {
  const action = ext.action;
  try {
    if (streams > 0) {
      await action.setBadgeBackgroundColor({ tabId, color: streamsColor });
      await action.setBadgeText({ tabId, text: String(streams) });
    } else {
      await action.setBadgeBackgroundColor({ tabId, color: running ? runningColor : absentColor });
      await action.setBadgeText({ tabId, text: null as unknown as string });
    }
  } catch {
    // the tab is gone
  }
}
