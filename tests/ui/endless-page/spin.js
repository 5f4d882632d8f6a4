"use strict";
// Holds the page's parser, and with it the page's load, for as long as the page's process runs.
for (;;) {}
