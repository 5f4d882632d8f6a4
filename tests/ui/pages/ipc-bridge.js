"use strict";

// Captured before any other page script could replace it.
window.shellApi = window.__GRAVENHOLT__;
