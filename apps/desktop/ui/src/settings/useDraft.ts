import { useSettingsDraft } from './draftStore';

/** The working copy and its one-key editor, for the tabs. */
export function useWorkingCopy() {
  const copy = useSettingsDraft((s) => s.copy);
  const edit = useSettingsDraft((s) => s.edit);
  return { copy, edit };
}
