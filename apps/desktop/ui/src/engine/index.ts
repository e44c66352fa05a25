export * from './eventBridge';
export * from './finishingAction';
export * from './notifications';
