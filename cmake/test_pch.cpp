// The precompiled header every test program shares; nothing of its own.
