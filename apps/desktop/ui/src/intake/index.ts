export * from './links';
export * from './slots';
export * from './routes';
export * from './handOvers';
