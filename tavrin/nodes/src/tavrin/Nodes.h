#pragma once

// Every syntax-tree node class with the visitor and the topological paths.
#include <tavrin/Annotation.h>
#include <tavrin/Document.h>
#include <tavrin/Expression.h>
#include <tavrin/Import.h>
#include <tavrin/MemberAccess.h>
#include <tavrin/MethodDeclaration.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/Node.h>
#include <tavrin/NodeVisitor.h>
#include <tavrin/TopologicalPath.h>
#include <tavrin/TraitImpl.h>
#include <tavrin/TypeNodes.h>
#include <tavrin/VarAssignment.h>
#include <tavrin/VarDeclaration.h>
