// Placeholder so the suite links before its first tests land.
