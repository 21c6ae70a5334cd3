#pragma once

/// Judges a synthetic chord with known cuts, encoded by our Opus encoder, and prints what the judge
/// found against what was cut; needs no sound server. Returns 0 when every cut was found with its
/// size and nothing else was.
int runSelfTest();
