/*
 * Sets QT_XCB_GL_INTEGRATION to none only where unset, and unsets it only if set here.
 */
#include "toolkitenvironment.h"

#include <QByteArray>

static const char GlIntegrationVariable[] = "QT_XCB_GL_INTEGRATION";

ToolkitEnvironment::ToolkitEnvironment()
{
    if (!qEnvironmentVariableIsSet(GlIntegrationVariable))
        m_setHere = qputenv(GlIntegrationVariable, QByteArray("none"));
}

ToolkitEnvironment::~ToolkitEnvironment()
{
    restore();
}

void ToolkitEnvironment::restore()
{
    if (m_setHere)
        qunsetenv(GlIntegrationVariable);
    // So the destructor's restore after main's call leaves the variable alone.
    m_setHere = false;
}
