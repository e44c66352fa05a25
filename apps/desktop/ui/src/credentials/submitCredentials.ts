import { engine } from '@/bridge/engine';
import { useCredentialsStore } from '@/stores/credentialsStore';
import type { CredentialRequiredPayload, SiteCredential } from '@/types';
import { newSiteCredential, savedLoginFor } from './credentialMatch';

export interface CredentialAnswer {
  username: string;
  password: string;
  remember: boolean;
  existingId: string | null;
}

/**
 * Saves the login as asked, then retries the download; rejects when any step
 * fails. Answers the login saved, or null when none was.
 */
export async function submitCredentials(request: CredentialRequiredPayload, answer: CredentialAnswer): Promise<SiteCredential | null> {
  const store = useCredentialsStore.getState();
  let saved: SiteCredential | null = null;
  if (answer.remember && answer.existingId) {
    const existing = store.credentials.find((c) => c.id === answer.existingId);
    if (existing) saved = await store.updateCredential({ ...existing, username: answer.username, password: answer.password });
  } else if (answer.remember) {
    saved = await store.addCredential(newSiteCredential(request, answer.username, answer.password, crypto.randomUUID(), new Date()));
  }
  await engine.retryDownload(request.downloadId);
  return saved;
}

/**
 * The downloads waiting for their prompt that the login just saved signs in
 * (the engine would send it for their addresses) are retried now instead of
 * being asked for again; the others keep their turn.
 */
export async function retryAnsweredRequests(saved: SiteCredential): Promise<void> {
  const store = useCredentialsStore.getState();
  const answered = store.dropWaitingRequests((request) => savedLoginFor(useCredentialsStore.getState().credentials, request.url)?.id === saved.id);
  for (const request of answered) {
    try {
      await engine.retryDownload(request.downloadId);
    } catch (error) {
      console.error('Failed to retry a download with the saved login:', (error as Error).message);
    }
  }
}
