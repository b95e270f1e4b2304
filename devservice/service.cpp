namespace rirederud::devservice {}
