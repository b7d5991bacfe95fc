#pragma once
// The XML load handlers fill model objects through their protected setters without being part of
// the model's class hierarchy; every model class with such setters names them its friends.

class CZovHandlerOdxLoad;
class CZovHandlerDiagnosticBaseLoad;
class CZovHandlerDlcLoad;
class CZovHandlerComparamSpecLoad;

#define ZOV_ODX_LOADERS_ARE_FRIENDS                \
    friend class ::CZovHandlerOdxLoad;             \
    friend class ::CZovHandlerDiagnosticBaseLoad;  \
    friend class ::CZovHandlerDlcLoad;             \
    friend class ::CZovHandlerComparamSpecLoad
