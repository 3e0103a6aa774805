// Holds the tests' shared precompiled header.
