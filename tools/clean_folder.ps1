# clean_folder.ps1 [-Jobs N]: cleans every video stream (.m2v) and every recording (.ts,
# .trp, .tp), in any case, in the current folder that has no cleaned copy yet, and goes
# on past a failure. It names each file it leaves alone and why, gives each file's sizes
# and the share removed, then a totals line, and lists the failures at the end, with
# status 1. Earlier results (*.CLEANED.m2v, *.CLEANED.ts, ...) are never cleaned again.
# It runs in Windows PowerShell 5.1 as in PowerShell 7, which alone cleans N files at a
# time. It runs the vindrel.exe beside it, else the one on PATH, and reads its messages
# as the UTF-8 they are. Started in a console of its own ("Mit PowerShell ausführen"),
# it waits for a key before that window closes.
param([string]$Jobs = '1')

# Whether this console was opened for the script alone: then it closes with the script,
# and its messages with it. From a prompt, the shell that runs it shares its console.
function Test-OwnConsole {
    if ($PSVersionTable.PSEdition -eq 'Core' -and -not $IsWindows) { return $false }
    try {
        $console = Add-Type -Namespace CleanFolder -Name ConsoleProcesses -PassThru -MemberDefinition `
            '[DllImport("kernel32.dll")] public static extern uint GetConsoleProcessList(uint[] ids, uint count);'
        return $console::GetConsoleProcessList((New-Object 'uint32[]' 4), 4) -eq 1
    } catch {
        return $false
    }
}

# Cleans one file; what became of it, for the totals.
$clean = {
    param($file, $vindrel)
    $report = @(& $vindrel $file.FullName)
    $line = @($report -match '^(Dateigroesse|Fehler): ')[-1]
    if ($LASTEXITCODE -eq 0 -and $line -match '^Dateigroesse: ([0-9.]+) Bytes => ([0-9.]+) Bytes') {
        $before = [long]($Matches[1] -replace '\.', '')
        $after = [long]($Matches[2] -replace '\.', '')
        $share = (($before - $after) * 100.0 / $before).ToString('0.0', [cultureinfo]'de-DE')
        Write-Host "$($file.Name): $($Matches[1]) Bytes => $($Matches[2]) Bytes ($share% entfernt) / Dauer: $($line -replace '^.*Dauer: ', '')"
        [pscustomobject]@{ Name = $file.Name; Before = $before; After = $after }
    } else {
        Write-Host "$($file.Name): $($line -replace '^Fehler: ', '')"
        [pscustomobject]@{ Name = $file.Name; Before = $null; After = $null }
    }
}

function Invoke-CleanFolder {
    if ($Jobs -notmatch '^[1-9][0-9]*$') {
        [Console]::Error.WriteLine("Fehler: JOBS muss eine positive ganze Zahl sein, nicht „$Jobs“.")
        return 1
    }
    $vindrel = Join-Path $PSScriptRoot 'vindrel.exe'
    if (-not (Test-Path -LiteralPath $vindrel -PathType Leaf)) { $vindrel = 'vindrel' }
    $german = [cultureinfo]'de-DE'
    $skipped = 0
    $queue = @(foreach ($file in Get-ChildItem -File | Sort-Object Name) {
        # vindrel's own target name: for a recording .CLEANED before its ending, whose
        # case stays; for a stream .CLEANED before an ending .m2v, else .CLEANED.m2v
        # after. -eq, -contains and -like ignore case, -cmatch does not.
        $stem = [IO.Path]::GetFileNameWithoutExtension($file.Name)
        $recording = @('.ts', '.trp', '.tp') -contains $file.Extension
        $target = if ($recording) { "$stem.CLEANED$($file.Extension)" }
                  elseif ($file.Name -cmatch '\.m2v$') { "$stem.CLEANED.m2v" }
                  else { "$($file.Name).CLEANED.m2v" }
        $why = if (-not $recording -and $file.Extension -ne '.m2v') { 'weder .m2v noch .ts, .trp oder .tp' }
               elseif ($stem -like '*.CLEANED') { 'ein früheres Ergebnis' }
               elseif (Test-Path -LiteralPath (Join-Path $file.DirectoryName $target)) { "bereinigt in $target" }
        if ($why) {
            Write-Host "Übersprungen: $($file.Name) ($why)"
            $skipped++
        } else {
            $file
        }
    })
    $jobCount = [int]$Jobs
    if ($jobCount -gt 1 -and $PSVersionTable.PSVersion.Major -ge 7) {
        # A script block cannot be handed to the parallel runspaces, its text can.
        $cleanText = $clean.ToString()
        $results = @($queue | ForEach-Object -ThrottleLimit $jobCount -Parallel {
            & ([scriptblock]::Create($using:cleanText)) $_ $using:vindrel
        })
    } else {
        if ($jobCount -gt 1) {
            Write-Host 'Hinweis: Mehrere Dateien gleichzeitig erst mit PowerShell 7; hier eine nach der anderen.'
        }
        $results = @(foreach ($file in $queue) { & $clean $file $vindrel })
    }
    $cleaned = @($results | Where-Object { $null -ne $_.Before })
    $failed = @($results | Where-Object { $null -eq $_.Before } | ForEach-Object Name | Sort-Object)
    $totals = ''
    if ($cleaned.Count -gt 0) {
        $before = ($cleaned | Measure-Object Before -Sum).Sum
        $after = ($cleaned | Measure-Object After -Sum).Sum
        $share = (($before - $after) * 100.0 / $before).ToString('0.0', $german)
        $totals = " ($($before.ToString('N0', $german)) Bytes => $($after.ToString('N0', $german)) Bytes, $share% entfernt)"
    }
    Write-Host "Gesamt: $($cleaned.Count) bereinigt$totals, $skipped übersprungen, $($failed.Count) fehlgeschlagen"
    if ($failed.Count -gt 0) {
        Write-Host 'Fehlgeschlagen:'
        $failed | ForEach-Object { Write-Host $_ }
        return 1
    }
    return 0
}

$ownConsole = Test-OwnConsole
# vindrel writes UTF-8; PowerShell decodes a program's output with this encoding.
$consoleEncoding = [Console]::OutputEncoding
try { [Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false } catch { }
try {
    $status = Invoke-CleanFolder
} finally {
    try { [Console]::OutputEncoding = $consoleEncoding } catch { }
}
if ($ownConsole) {
    Write-Host ''
    Write-Host 'Zum Schließen eine beliebige Taste drücken ...'
    [void][Console]::ReadKey($true)
}
exit $status
