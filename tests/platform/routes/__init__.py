"""One module per command family; each defines register(app) and adds its routes."""
