/** Starts a queue through the engine, with the header bar's toasts. Placeholder until the header bar lands. */
export async function startQueueWithToasts(_queueId: string): Promise<void> {}

/** Stops a queue through the engine, with the header bar's toasts. Placeholder until the header bar lands. */
export async function stopQueueWithToasts(_queueId: string): Promise<void> {}
