// Placeholder until this library is built.
