#pragma once
// The two PowerShell scripts that answer Claude Desktop queries on Windows.
#include <string_view>

namespace zephra {

// Every Claude.exe process as {"pid", "parent", "path", "created",
// "user_data_dir"}, printed with ConvertTo-Json -Compress from the pipeline
// (so: nothing for none, a bare object for one, an array otherwise). The
// command line itself never leaves the script; only the folder named by
// "--user-data-dir=" does.
inline constexpr std::string_view PROCESS_QUERY_SCRIPT =
    "$ErrorActionPreference = 'Stop'; "
    "$items = @(Get-CimInstance -ClassName Win32_Process -Filter \"Name = 'Claude.exe'\" | ForEach-Object { "
    "$dir = $null; "
    "if ($_.CommandLine -and ($_.CommandLine -match '(?i)--user-data-dir=(?:\"([^\"]+)\"|(\\S+))')) { "
    "if ($Matches[1]) { $dir = $Matches[1] } else { $dir = $Matches[2] } }; "
    "$created = $null; if ($_.CreationDate) { $created = $_.CreationDate.ToString('o') }; "
    "[pscustomobject]@{ pid = $_.ProcessId; parent = $_.ParentProcessId; path = $_.ExecutablePath; "
    "created = $created; user_data_dir = $dir } }); "
    "$items | ConvertTo-Json -Compress";

// The first installed "Claude" package and its application with Id "Claude":
// {"path", "aumid"}, or nothing.
inline constexpr std::string_view PACKAGE_QUERY_SCRIPT =
    "$ErrorActionPreference = 'Stop'; "
    "$pkg = Get-AppxPackage -Name Claude | Select-Object -First 1; "
    "if ($pkg) { "
    "$app = @((Get-AppxPackageManifest -Package $pkg.PackageFullName).Package.Applications.Application) | "
    "Where-Object { $_.Id -eq 'Claude' } | Select-Object -First 1; "
    "if ($app) { "
    "[pscustomobject]@{ path = (Join-Path $pkg.InstallLocation $app.Executable); "
    "aumid = ($pkg.PackageFamilyName + '!' + $app.Id) } | ConvertTo-Json -Compress } }";

}  // namespace zephra
