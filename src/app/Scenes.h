#pragma once

// Registers the storyboard scenes of every subsystem the application shows.
void registerAllScenes();
