"""montaja-book's modules: the command line (options), the manifest and the
hosts file, GNU parallel as the engine (parallel) and the page runner it
sends to every host (page), the check before composing (check), the
console, the report and the contact sheet (sheet)."""
