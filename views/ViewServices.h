// What the part drawings give the rest of the program: the catalogue's 2D drawing engine (its
// report frames draw parts with it) and the production run's shape generator (the parts'
// shapes scripts). The start-up installs both; tests install them where they need them.
#pragma once

void InstallViewServices();
void RemoveViewServices();
// The catalogue's 2D drawing engine alone (the tests' sandbox installs it).
void InstallDraw2DEngine();
