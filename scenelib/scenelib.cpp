// Exports arrive with the analytics work.
