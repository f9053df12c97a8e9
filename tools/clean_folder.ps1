# clean_folder.ps1 [-Jobs N]: cleans every .m2v (in any case) in the current folder
# that has no cleaned copy yet, N at a time (PowerShell 7), and goes on past a failure.
# It names each file it leaves alone and why, gives each stream's sizes and the share
# removed, then a totals line, and lists the failures at the end.
param([string]$Jobs = '1')
if ($Jobs -notmatch '^[1-9][0-9]*$') {
    [Console]::Error.WriteLine("Fehler: JOBS muss eine positive ganze Zahl sein, nicht „$Jobs“.")
    exit 1
}
$german = [cultureinfo]'de-DE'
$skipped = 0
$queue = foreach ($file in Get-ChildItem -File | Sort-Object Name) {
    # vindrel's own target name: .CLEANED before an ending .m2v, else .CLEANED.m2v after.
    $target = if ($file.Name -cmatch '\.m2v$') { $file.FullName -creplace '\.m2v$', '.CLEANED.m2v' }
              else { "$($file.FullName).CLEANED.m2v" }
    # -like and -ne ignore case.
    $why = if ($file.Name -like '*.CLEANED.m2v') { 'ein früheres Ergebnis' }
           elseif ($file.Extension -ne '.m2v') { 'keine .m2v-Datei' }
           elseif (Test-Path -LiteralPath $target) { "bereinigt in $(Split-Path -Leaf $target)" }
    if ($why) {
        Write-Host "Übersprungen: $($file.Name) ($why)"
        $skipped++
    } else {
        $file
    }
}
$results = @($queue | ForEach-Object -ThrottleLimit ([int]$Jobs) -Parallel {
    $report = @(& vindrel $_.FullName)
    $line = @($report -match '^(Dateigroesse|Fehler): ')[-1]
    if ($LASTEXITCODE -eq 0 -and $line -match '^Dateigroesse: ([0-9.]+) Bytes => ([0-9.]+) Bytes') {
        $before = [long]($Matches[1] -replace '\.', '')
        $after = [long]($Matches[2] -replace '\.', '')
        $share = (($before - $after) * 100.0 / $before).ToString('0.0', [cultureinfo]'de-DE')
        Write-Host "$($_.Name): $($Matches[1]) Bytes => $($Matches[2]) Bytes ($share% entfernt) / Dauer: $($line -replace '^.*Dauer: ', '')"
        [pscustomobject]@{ Name = $_.Name; Before = $before; After = $after }
    } else {
        Write-Host "$($_.Name): $($line -replace '^Fehler: ', '')"
        [pscustomobject]@{ Name = $_.Name; Before = $null; After = $null }
    }
})
$cleaned = @($results | Where-Object { $null -ne $_.Before })
$failed = @($results | Where-Object { $null -eq $_.Before } | ForEach-Object Name | Sort-Object)
$totals = ''
if ($cleaned.Count -gt 0) {
    $before = ($cleaned | Measure-Object Before -Sum).Sum
    $after = ($cleaned | Measure-Object After -Sum).Sum
    $share = (($before - $after) * 100.0 / $before).ToString('0.0', $german)
    $totals = " ($($before.ToString('N0', $german)) Bytes => $($after.ToString('N0', $german)) Bytes, $share% entfernt)"
}
"Gesamt: $($cleaned.Count) bereinigt$totals, $skipped übersprungen, $($failed.Count) fehlgeschlagen"
if ($failed) {
    'Fehlgeschlagen:'
    $failed
    exit 1
}
