#pragma once
// The COM class analyzer: every class key below every CLSID key of the machine and of the users.
//
// A class key is invalid where it points to a missing file, names a class, type library,
// application identifier or ProgID that is not registered, holds values or subkeys that do not
// belong there, or is empty. Each known subkey name of a class key has its own rule
// (`ClassSubKeyRule`); unknown subkeys are reported only when they are empty.

#include "engine/analyz_reg_onebranch.h"

#include <QString>

#include <cstdint>

namespace cvn {

// ---------------------------------------------------------------------------------------------
// Rule tables

/// Rule of a value of a class key.
enum class TClassValueRule : std::uint8_t
{
    cvNone,       ///< the default value, and names beginning with "SYSTEM."
    cvAppId,      ///< "APPID": AppID-reference check
    cvDataAsPath, ///< "LOCALIZEDSTRING", "INFOTIP": the data checked as a path, not the name
    cvPath        ///< any other name: path check of data and name, no unknown-value report
};
[[nodiscard]] TClassValueRule ClassValueRule(const QString& valueName);

/// Rule of a subkey of a class key, by its name (52 known names).
enum class TClassSubKeyRule : std::uint8_t
{
    csInprocServer,      ///< INPROCSERVER32, INPROCSERVER
    csInprocHandler,     ///< INPROCHANDLER32, INPROCHANDLER
    csDefaultIcon,       ///< DEFAULTICON
    csProgId,            ///< PROGID, VERSIONINDEPENDENTPROGID
    csTypeLib,           ///< TYPELIB
    csLocalServer,       ///< LOCALSERVER32, LOCALSERVER
    csToolboxBitmap,     ///< TOOLBOXBITMAP32
    csCategories,        ///< IMPLEMENTED, COMPONENT, REQUIRED CATEGORIES
    csTreatAs,           ///< TREATAS, AUTOTREATAS
    csPersistentHandler, ///< PERSISTENTHANDLER
    csAddInsRegistered,  ///< PERSISTENTADDINSREGISTERED
    csMarker,            ///< PROGRAMMABLE, INSERTABLE, ... : no values, no subkeys, may be empty
    csNoValuesKey,       ///< SHELLFOLDER, OLE1CLASS, VERSION, ... : subkeys unknown, needs values
    csShell,             ///< SHELL
    csValuesUnknown,     ///< SHELLEX, CONVERSION, INTERFACE, ... : values unknown, needs subkeys
    csContainers,        ///< CONTAINERS
    csNoRulesNeedValues, ///< PEGASUSFILTER, MISCSTATUS
    csInstance,          ///< INSTANCE
    csOther              ///< any other name: reported only when empty or not openable
};
[[nodiscard]] TClassSubKeyRule ClassSubKeyRule(const QString& subKeyName);

/// Rule of a value of an InprocServer32 key and of its version subkeys, and of a LocalServer32 key.
enum class TServerValueRule : std::uint8_t
{
    svFileReference, ///< the default value: the server file
    svThreadingModel,
    svNone,       ///< not checked
    svDataAsPath, ///< "CODEBASE": the data checked as a path
    svPath        ///< any other name: path check
};
/// In-process server: "THREADINGMODEL", the .NET values "ASSEMBLY", "CLASS", "RUNTIMEVERSION"
/// (not checked), "CODEBASE", others by path.
[[nodiscard]] TServerValueRule InprocServerValueRule(const QString& valueName);
/// Local server: "THREADINGMODEL", "SERVEREXECUTABLE" (a file reference), "PARAMS" (not checked),
/// others by path.
[[nodiscard]] TServerValueRule LocalServerValueRule(const QString& valueName);

/// "Apartment", "Both", "Free" and "Neutral" in any letter case; everything else (empty text
/// included) is an invalid threading model.
[[nodiscard]] bool IsValidThreadingModel(const QString& text);
/// The add-in category whose default value names a class: "{89BCB740-6119-101A-BCB7-00DD010655AF}".
[[nodiscard]] bool IsClassAddInKey(const QString& subKeyName);

// ---------------------------------------------------------------------------------------------
// The analyzer

/// Checks the class keys below the CLSID keys of HKEY_CURRENT_USER, HKEY_USERS\.DEFAULT (or every
/// user hive) and HKEY_LOCAL_MACHINE, each also in its Wow6432Node branches (root tag 1).
class TClassScanRegForInvalidActiveCOM : public TClassScanRegOneBranch
{
public:
    TClassScanRegForInvalidActiveCOM();
    ~TClassScanRegForInvalidActiveCOM() override;

    void AddRoots(bool loadUserHives) override;
    void ScanRoot(HKEY key, const QString& startName, bool& descend) override;

    /// The checks of one class key (a subkey of a CLSID key).
    void CheckClassKey(HKEY clsidKey, const QString& className);

private:
    bool ClassValue(HKEY key, const QString& name);
    bool ClassSubKey(HKEY key, const QString& name);
    bool ServerValue(HKEY key, const QString& name, TServerValueRule rule);
    bool AddInSubKey(HKEY key, const QString& name);
    /// The text of a value read with the type and size checks; false when nothing is to be checked
    /// (missing, reported, or an excluded name).
    bool ReadChecked(HKEY key, const QString& name, QString& text);
    void FileReferenceCheck(HKEY key, const QString& name);
    void ClassReferenceCheck(HKEY key, const QString& name);
    void TypeLibReferenceCheck(HKEY key, const QString& name);
    void AppIdReferenceCheck(HKEY key, const QString& name);
    void ThreadingModelCheck(HKEY key, const QString& name);
    void PathOrUnknownCheck(HKEY key, const QString& name);
    /// The value callback of a subkey whose default value `checkDefault` checks; every other value
    /// is a path or unknown.
    TBranchItemEvent DefaultThenPathValues(void (TClassScanRegForInvalidActiveCOM::*checkDefault)(HKEY,
                                                                                                  const QString&));
};

} // namespace cvn
