// The Qt dialog is a module of its own, loaded only when a dialog is run, so
// that a command-line run never loads the toolkit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dialog_backend.h"

// Where the module may be for the program file strProgramPath: beside it (a
// build tree), then strInstalledDir taken from the program's folder (the
// installed module folder, e.g. "../lib/orvik-update"). Never the working
// directory or a search path: the module runs with the updater's rights.
std::vector<std::string> DialogModuleCandidates(const std::string& strProgramPath,
                                                const std::string& strInstalledDir);

// Loads the module from the first candidate that exists, once it is known
// not to have been planted there: a regular file owned by root, this user or
// the program's owner, that no one but its owner can write (neither its
// group nor any other user), in a folder owned by one of them that no one
// else can write either (unless it is sticky). Null with *pstrError saying
// why when no backend can be had.
std::unique_ptr<CDialogBackend> LoadDialogModule(const std::vector<std::string>& candidates,
                                                 std::string* pstrError);

// What stderr is told when the dialog cannot be loaded (strError says why):
// use /s, or, for a program of the package pszPackage (null: built from the
// source tree), install the package that holds the dialog.
std::string DialogLoadFailedText(const std::string& strError, const char* pszPackage);

// The program's backend: loads the module when a dialog is first run; when
// it cannot, says why on stderr and the dialog cannot be shown (-1).
std::unique_ptr<CDialogBackend> CreateModuleDialogBackend();
