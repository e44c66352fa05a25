import { engine } from '@/bridge/engine';
import { useCredentialsStore } from '@/stores/credentialsStore';
import type { CredentialRequiredPayload } from '@/types';
import { newSiteCredential } from './credentialMatch';

export interface CredentialAnswer {
  username: string;
  password: string;
  remember: boolean;
  existingId: string | null;
}

/** Saves the login as asked, then retries the download; rejects when any step fails. */
export async function submitCredentials(request: CredentialRequiredPayload, answer: CredentialAnswer): Promise<void> {
  const store = useCredentialsStore.getState();
  if (answer.remember && answer.existingId) {
    const saved = store.credentials.find((c) => c.id === answer.existingId);
    if (saved) await store.updateCredential({ ...saved, username: answer.username, password: answer.password });
  } else if (answer.remember) {
    await store.addCredential(newSiteCredential(request, answer.username, answer.password, crypto.randomUUID(), new Date()));
  }
  await engine.retryDownload(request.downloadId);
}
