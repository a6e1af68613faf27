#pragma once

#include <QSurfaceFormat>

class QOpenGLContext;

namespace tolvane::output {

// The format of player windows and of their GL contexts: OpenGL 3.3 core, 8-bit colour without
// alpha (an opaque window), no depth or stencil, double-buffered, swaps in step with the
// display. Windows made with it are sure to accept their scene view's context.
QSurfaceFormat sceneSurfaceFormat();

// The context every scene view's context shares with, so that the whole process is one share
// group: Qt's global share context when the application asked for one, else one made on first
// use and owned by the application object. Nothing when no GL context can be made.
// Main thread only.
QOpenGLContext* sceneShareContext();

}  // namespace tolvane::output
